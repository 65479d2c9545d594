// raycases-check: runs solutions on the cases of raycases runs and of their
// exports, and tells whether the right ones are right and the wrong ones are
// caught.
//
//   raycases-check [OPTION]... PLACE...
//
// A PLACE is a run's directory, a kattis export (OUT, or its data/secret) or a
// plain export. Every case and its answer is read and checked first (runs.h);
// then each solution, a command line run by the shell, gets each case on its
// standard input, in parallel, and its verdict is the judges': OK, WA (the
// tokens printed are not the answer), RE (a non-zero exit, a signal or a
// crash) or TL (the solution's processes are stopped at the time limit).
// Exit status 0 when every right solution is right on every case and every
// wrong one is wrong on some case, 1 otherwise, 2 on bad input or usage, with
// one line on standard error and no solution judged. Like raycases-export it
// uses C's files and strings alone: std::string would bring in parts of the
// static C++ runtime that need a newer C library.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "list.h"
#include "runs.h"

enum { PATH = 4096 };
constexpr size_t OUTPUT_MAX = 65536;  // bytes of a solution's output that are read; more is a WA
constexpr size_t KEPT = 100;          // bytes of it kept for the messages
constexpr size_t DETAILS = 10;        // cases shown of a right solution that fails

static const char USAGE[] = "usage: raycases-check [OPTION]... PLACE... (see --help)";

static const char HELP[] =
    "usage: raycases-check [OPTION]... PLACE...\n"
    "Runs solutions on every case of the PLACEs (raycases runs' directories, kattis\n"
    "exports or their data/secret, plain exports), each case on the solution's\n"
    "standard input, and judges them: OK, WA, RE (non-zero exit, signal, crash), TL.\n"
    "Every case and answer is checked first.\n"
    "\n"
    "  --right CMD          a solution that must be right on every case (repeatable)\n"
    "  --wrong CMD          a solution that must be wrong on some case (repeatable)\n"
    "                       CMD is one argument, run by the shell: --right 'python3 sol.py'\n"
    "  --time-limit SECONDS wall-clock limit per case (default 3; decimals allowed)\n"
    "  -j, --jobs N         cases run at once (default: one per core)\n"
    "  --answers-only       take runs whose cases no second draws on their answers alone\n"
    "  --pick               print, one per line, runs (or cases) that together catch\n"
    "                       every wrong solution, in place of the table\n"
    "  -q, --quiet          no table: the line of each solution and the summary\n"
    "  --tsv                one tab-separated line per solution and case, in place of\n"
    "                       the table: solution role case verdict printed expected why\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Exit status: 0 when every right solution is right on every case and every wrong\n"
    "solution is wrong on at least one; 1 otherwise; 2 on bad input or usage, where\n"
    "no solution is judged.\n";

// A solution as given.
struct solution {
    const char *command;
    bool right;
};

// A case: its input file, its answer, and the row of the table it is in.
struct test_case {
    char *path;
    int answer;
    size_t row;
};

// A row of the table: a run (its five cases) or one case of an export.
struct row {
    const char *name;
    bool run;
};

enum verdict : unsigned char { NONE, OK, WA, RE, TL };
static const char *const VERDICTS[] = {"--", "OK", "WA", "RE", "TL"};

// What one solution did on one case.
struct outcome {
    verdict what;
    bool too_long;       // printed more than OUTPUT_MAX bytes
    bool signaled;       // status is a signal number (Linux)
    long long status;    // its exit status
    size_t size;         // bytes printed, up to OUTPUT_MAX + 1
    char printed[KEPT];  // the first of them
};

static list<solution> solutions;
static list<test_case> cases;
static list<row> rows;
static list<outcome> outcomes;  // solution s on case c at s * cases.size + c
static double time_limit = 3;
static long jobs;

// The private directory of the solutions' output files, and what is running.
static char temp_dir[PATH];
static void stop_all();
static void remove_temp();

[[noreturn]] void fail(const char *message)
{
    stop_all();
    remove_temp();
    (void)std::fprintf(stderr, "raycases-check: %s\n", message);
    std::exit(2);
}

// A count for printf's %lu, which every C runtime knows (msvcrt.dll has no %zu).
static unsigned long ul(size_t n)
{
    return static_cast<unsigned long>(n);
}

static char *copy(const char *text)
{
    size_t size = std::strlen(text) + 1;
    char *made = static_cast<char *>(std::malloc(size));
    if (made == nullptr) fail(std::strerror(ENOMEM));
    std::memcpy(made, text, size);
    return made;
}

// ---- The places and their cases, all read and checked before anything runs.

static void collect(const char *name, void *context)
{
    push(*static_cast<list<char *> *>(context), copy(name));
}

static bool ends_with(const char *text, const char *end)
{
    size_t length = std::strlen(text);
    size_t end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

static void add_case(const char *path, int answer, size_t row_index)
{
    push(cases, test_case{copy(path), answer, row_index});
}

static void read_run_place(const char *dir, bool answers_only)
{
    static run_file run;
    read_run(dir, answers_only, run);
    push(rows, row{copy(dir), true});
    char path[PATH + 16];
    for (int i = 0; i < 5; i++) {
        (void)std::snprintf(path, sizeof path, "%s/.%d.in", dir, i + 1);
        add_case(path, run.cases[i].answer, rows.size - 1);
    }
}

// An export's NN.in and NN.EXT files (ans: kattis, in its data/secret where
// it has one; out: plain).
static void read_export(const char *place, bool kattis)
{
    char dir[PATH + 16];
    (void)std::snprintf(dir, sizeof dir, "%s/data/secret", place);
    if (!kattis || !is_directory(dir)) (void)std::snprintf(dir, sizeof dir, "%s", place);
    list<char *> names{};
    list_directory(dir, collect, &names);
    const char *answer_ext = kattis ? ".ans" : ".out";
    char path[3 * PATH];
    char stem[PATH];
    size_t found = 0;
    static case_file c;
    for (char *name : names) {
        size_t length = std::strlen(name);
        bool input = ends_with(name, ".in");
        if (!input && !ends_with(name, answer_ext)) continue;
        (void)std::snprintf(stem, sizeof stem, "%.*s", static_cast<int>(length - (input ? 3 : 4)), name);
        (void)std::snprintf(path, sizeof path, "%s/%s%s", dir, stem, input ? answer_ext : ".in");
        if (!exists(path))
            failf("%s/%s has no %s: %s is missing", dir, name, input ? "answer file" : "input file", path);
        if (!input) continue;
        (void)std::snprintf(path, sizeof path, "%s/%s", dir, name);
        read_case(path, c);
        char answer[3 * PATH];
        (void)std::snprintf(answer, sizeof answer, "%s/%s%s", dir, stem, answer_ext);
        read_answer(answer, c.answer, kattis);
        push(rows, row{copy(path), false});
        add_case(path, c.answer, rows.size - 1);
        found++;
    }
    for (char *name : names) std::free(name);
    std::free(names.items);
    if (found == 0) failf("%s holds no case", place);
}

static void read_place(const char *arg, bool answers_only)
{
    size_t length = trimmed(arg);  // PLACE/ names PLACE
    if (length + 32 > PATH) failf("the name %.64s... is too long", arg);
    char place[PATH];
    (void)std::snprintf(place, sizeof place, "%.*s", static_cast<int>(length), arg);
    if (!is_directory(place)) failf("%s is %s", place, exists(place) ? "not a directory" : "missing");
    switch (place_of(place)) {
    case RUN_PLACE:
        read_run_place(place, answers_only);
        break;
    case KATTIS_PLACE:
        read_export(place, true);
        break;
    case PLAIN_PLACE:
        read_export(place, false);
        break;
    case BATCH_PLACE:
    case NO_PLACE:
        failf("%s holds no case: it is neither a run (.1.in to .5.out) nor a kattis or plain export", place);
    }
}

// ---- Judging what a solution printed.

static bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the size bytes at text are the one token want, white space around
// it ignored, as the judges' default checkers compare.
static bool same_tokens(const char *text, size_t size, const char *want)
{
    size_t want_size = std::strlen(want);
    size_t k = 0;
    while (k < size && space(text[k])) k++;
    size_t start = k;
    while (k < size && !space(text[k])) k++;
    if (k - start != want_size || std::memcmp(text + start, want, k - start) != 0) return false;
    while (k < size && space(text[k])) k++;
    return k == size;
}

static char output[OUTPUT_MAX + 1];

// Reads what the solution printed into the file at path and judges it.
static void judge_output(const char *path, int answer, outcome &o)
{
    std::FILE *file = open_file(path, "rb");
    if (file == nullptr) failf("cannot read %s: %s", path, std::strerror(errno));
    o.size = std::fread(output, 1, sizeof output, file);
    bool bad = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || bad) failf("cannot read %s: %s", path, std::strerror(errno));
    std::memcpy(o.printed, output, o.size < KEPT ? o.size : KEPT);
    o.too_long = o.size > OUTPUT_MAX;
    if (o.what != NONE) return;  // RE or TL whatever it printed
    char want[16];
    (void)std::snprintf(want, sizeof want, "%d", answer);
    o.what = !o.too_long && same_tokens(output, o.size, want) ? OK : WA;
}

// ---- Running the solutions: a task is solution s on case c. The first
// case of every solution goes first, so that one that cannot be started is
// found before any other runs.

struct task {
    size_t s;
    size_t c;
    int restarts;  // on Windows: times that cmd.exe could not start the solution on this case
};
static list<task> tasks;

// Runs the first case of every solution, or the other tasks (below, with
// each platform's start, wait_some and slots).
static void run_tasks(bool first_cases);

// The first line that the solution of slot k wrote on standard error, in
// the file errK of the temporary directory.
static void first_error_line(size_t k, char *line, size_t room)
{
    char path[PATH + 32];
    (void)std::snprintf(path, sizeof path, "%s/err%lu", temp_dir, ul(k));
    line[0] = '\0';
    std::FILE *file = open_file(path, "rb");
    if (file == nullptr) return;
    if (std::fgets(line, static_cast<int>(room), file) == nullptr) line[0] = '\0';
    (void)std::fclose(file);
    line[std::strcspn(line, "\r\n")] = '\0';
}

#ifndef _WIN32

static double now()
{
    struct timespec t {};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct slot {
    pid_t pid;  // 0 where the slot is free; also the process group's id
    size_t task;
    double deadline;
};
static list<slot> slots;
static sigset_t caught;    // SIGCHLD and the signals that end raycases-check
static sigset_t original;  // the signal mask that the solutions get

static long cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? online : 1;
}

static void slot_file(char (&path)[PATH + 32], size_t k, const char *kind)
{
    (void)std::snprintf(path, sizeof path, "%s/%s%lu", temp_dir, kind, ul(k));
}

// Stops every solution that runs, with all of its processes, and reaps it.
static void stop_all()
{
    for (slot &sl : slots) {
        if (sl.pid == 0) continue;
        (void)kill(-sl.pid, SIGKILL);
        (void)waitpid(sl.pid, nullptr, 0);
        sl.pid = 0;
    }
}

static void remove_temp()
{
    if (temp_dir[0] == '\0') return;
    char path[PATH + 32];
    for (size_t k = 0; k < slots.size; k++) {
        slot_file(path, k, "out");
        (void)unlink(path);
        slot_file(path, k, "err");
        (void)unlink(path);
    }
    (void)rmdir(temp_dir);
    temp_dir[0] = '\0';
}

static void make_temp()
{
    const char *tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] == '\0') tmp = "/tmp";
    (void)std::snprintf(temp_dir, sizeof temp_dir, "%s/raycases-check.XXXXXX", tmp);
    if (mkdtemp(temp_dir) == nullptr) {
        int error = errno;
        char name[PATH];
        (void)std::snprintf(name, sizeof name, "%s", temp_dir);
        temp_dir[0] = '\0';
        failf("cannot make a directory in %s: %s", tmp, std::strerror(error));
    }
}

// In the child: the case on standard input, the output into the slot's file
// (files[0] to files[2]: standard input, output and error).
[[noreturn]] static void start_child(const int (&files)[3], const char *command)
{
    (void)setpgid(0, 0);
    for (int fd = 0; fd < 3; fd++)
        if (dup2(files[fd], fd) < 0) _exit(126);
    for (int file : files) (void)close(file);
    (void)sigprocmask(SIG_SETMASK, &original, nullptr);
    (void)execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    _exit(126);
}

static int open_or_fail(const char *path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0)
        failf("cannot %s %s: %s", (flags & O_WRONLY) != 0 ? "write" : "read", path, std::strerror(errno));
    return fd;
}

static void start(size_t k, size_t t)
{
    const task &tk = tasks.items[t];
    char out[PATH + 32];
    char err[PATH + 32];
    slot_file(out, k, "out");
    // Only a solution's first case keeps what it says on standard error, for
    // the message of one that cannot be started.
    if (tk.c == 0)
        slot_file(err, k, "err");
    else
        (void)std::snprintf(err, sizeof err, "/dev/null");
    const int files[3] = {open_or_fail(cases.items[tk.c].path, O_RDONLY),
                          open_or_fail(out, O_WRONLY | O_CREAT | O_TRUNC),
                          open_or_fail(err, O_WRONLY | O_CREAT | O_TRUNC)};
    pid_t pid = fork();
    if (pid < 0) failf("cannot start a solution: %s", std::strerror(errno));
    if (pid == 0) start_child(files, solutions.items[tk.s].command);
    (void)setpgid(pid, pid);
    for (int file : files) (void)close(file);
    slots.items[k] = slot{pid, t, now() + time_limit};
}

// The solution of slot k has ended (or is stopped at its time limit): its
// other processes are stopped, it is reaped and judged.
static void finish(size_t k, bool timed_out)
{
    slot &sl = slots.items[k];
    (void)kill(-sl.pid, SIGKILL);
    int status = 0;
    if (waitpid(sl.pid, &status, 0) < 0) failf("cannot wait for a solution: %s", std::strerror(errno));
    sl.pid = 0;
    const task &tk = tasks.items[sl.task];
    outcome &o = outcomes.items[tk.s * cases.size + tk.c];
    o.signaled = WIFSIGNALED(status);
    o.status = o.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    o.what = timed_out ? TL : o.signaled || o.status != 0 ? RE : NONE;
    if (!timed_out && !o.signaled && tk.c == 0 && (o.status == 126 || o.status == 127)) {
        char line[512];
        first_error_line(k, line, sizeof line);
        failf("the solution '%s' cannot be started (the shell's exit status %lld)%s%s",
              solutions.items[tk.s].command, o.status, line[0] != '\0' ? ": " : "", line);
    }
    char out[PATH + 32];
    slot_file(out, k, "out");
    judge_output(out, cases.items[tk.c].answer, o);
}

// Waits for a solution to end, or for the nearest time limit.
static void wait_some()
{
    double nearest = 0;
    bool any = false;
    for (const slot &sl : slots)
        if (sl.pid != 0 && (!any || sl.deadline < nearest)) {
            nearest = sl.deadline;
            any = true;
        }
    double left = nearest - now();
    if (left > 0) {
        struct timespec timeout {};
        timeout.tv_sec = static_cast<time_t>(left);
        timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
        int sig = sigtimedwait(&caught, nullptr, &timeout);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            stop_all();
            remove_temp();
            (void)signal(sig, SIG_DFL);
            (void)sigprocmask(SIG_SETMASK, &original, nullptr);
            (void)raise(sig);
            std::exit(128 + sig);
        }
    }
    double time = now();
    for (size_t k = 0; k < slots.size; k++) {
        if (slots.items[k].pid == 0) continue;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(slots.items[k].pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            finish(k, false);
        else if (time >= slots.items[k].deadline)
            finish(k, true);
    }
}

static bool in_use(const slot &sl)
{
    return sl.pid != 0;
}

static void run_all()
{
    sigemptyset(&caught);
    sigaddset(&caught, SIGCHLD);
    sigaddset(&caught, SIGINT);
    sigaddset(&caught, SIGTERM);
    sigaddset(&caught, SIGHUP);
    (void)sigprocmask(SIG_BLOCK, &caught, &original);
    // Standard input, output and error open, so that no file of a solution
    // is opened as one of them.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) fail("cannot open /dev/null");
    make_temp();
    fill(slots, static_cast<size_t>(jobs), slot{0, 0, 0});
    run_tasks(true);
    run_tasks(false);
    remove_temp();
    (void)sigprocmask(SIG_SETMASK, &original, nullptr);
}

#else  // Windows: cmd.exe runs the command, in a job object that is stopped whole.

struct slot {
    HANDLE process;  // nullptr where the slot is free
    HANDLE job;
    size_t task;
    ULONGLONG deadline;  // in GetTickCount64's milliseconds
};
static list<slot> slots;
static wchar_t wide_temp[PATH];

static long cores()
{
    DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<long>(count) : 1;
}

// The UTF-8 text as a wide string, in memory that the caller frees.
static wchar_t *widen(const char *text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0) failf("%s is not UTF-8", text);
    auto *wide = static_cast<wchar_t *>(std::malloc(static_cast<size_t>(size) * sizeof(wchar_t)));
    if (wide == nullptr) fail(std::strerror(ENOMEM));
    (void)MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size);
    return wide;
}

static void slot_file(wchar_t (&path)[PATH + 32], size_t k, const wchar_t *kind)
{
    (void)_snwprintf(path, PATH + 32, L"%ls\\%ls%lu", wide_temp, kind, ul(k));
    path[PATH + 31] = L'\0';
}

static void stop_all()
{
    for (slot &sl : slots) {
        if (sl.process == nullptr) continue;
        (void)TerminateJobObject(sl.job, 1);
        (void)WaitForSingleObject(sl.process, INFINITE);
        (void)CloseHandle(sl.process);
        (void)CloseHandle(sl.job);
        sl.process = nullptr;
    }
}

static void remove_temp()
{
    if (wide_temp[0] == L'\0') return;
    wchar_t path[PATH + 32];
    for (size_t k = 0; k < slots.size; k++) {
        slot_file(path, k, L"out");
        (void)DeleteFileW(path);
        slot_file(path, k, L"err");
        (void)DeleteFileW(path);
    }
    (void)RemoveDirectoryW(wide_temp);
    wide_temp[0] = L'\0';
}

static void make_temp()
{
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) fail("cannot find the directory for temporary files");
    for (unsigned k = 0;; k++) {
        (void)_snwprintf(wide_temp, PATH, L"%lsraycases-check.%lu.%u", base, GetCurrentProcessId(), k);
        if (CreateDirectoryW(wide_temp, nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS || k > 1000) {
            wide_temp[0] = L'\0';
            fail("cannot make a directory for the solutions' output");
        }
    }
    (void)WideCharToMultiByte(CP_UTF8, 0, wide_temp, -1, temp_dir, sizeof temp_dir, nullptr, nullptr);
}

static HANDLE inheritable(const wchar_t *path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts cmd.exe /d /s /c "COMMAND" suspended, puts it into a job object that
// ends all of its processes when closed, then lets it run.
static void start(size_t k, size_t t)
{
    const task &tk = tasks.items[t];
    wchar_t *input_path = widen(cases.items[tk.c].path);
    wchar_t out[PATH + 32];
    wchar_t err[PATH + 32];
    slot_file(out, k, L"out");
    slot_file(err, k, L"err");
    HANDLE input = inheritable(input_path, GENERIC_READ, OPEN_EXISTING);
    std::free(input_path);
    if (input == INVALID_HANDLE_VALUE) failf("cannot read %s", cases.items[tk.c].path);
    HANDLE printed = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error = inheritable(tk.c == 0 ? err : L"NUL", GENERIC_WRITE, CREATE_ALWAYS);
    if (printed == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE)
        fail("cannot open a file for the solutions' output");
    wchar_t *command = widen(solutions.items[tk.s].command);
    size_t size = std::wcslen(command) + 32;
    auto *line = static_cast<wchar_t *>(std::malloc(size * sizeof(wchar_t)));
    if (line == nullptr) fail(std::strerror(ENOMEM));
    (void)_snwprintf(line, size, L"cmd.exe /d /s /c \"%ls\"", command);
    std::free(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = printed;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        failf("cannot make a job object for the solution '%s' (error %lu)", solutions.items[tk.s].command,
              GetLastError());
    // Wine's CreateProcessW fails now and then with ERROR_INTERNAL_ERROR while
    // many processes start and end; it starts on a later try.
    bool created = false;
    for (int attempt = 0; attempt < 10 && !created; attempt++) {
        if (attempt > 0) Sleep(50);
        created = CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &started) != 0;
    }
    if (!created)
        failf("cannot start cmd.exe for the solution '%s' (error %lu)", solutions.items[tk.s].command,
              GetLastError());
    std::free(line);
    (void)CloseHandle(input);
    (void)CloseHandle(printed);
    (void)CloseHandle(error);
    slots.items[k] =
        slot{started.hProcess, job, t, GetTickCount64() + static_cast<ULONGLONG>(time_limit * 1000)};
    if (!AssignProcessToJobObject(job, started.hProcess)) {
        (void)TerminateProcess(started.hProcess, 1);
        fail("cannot put a solution into a job object");
    }
    (void)ResumeThread(started.hThread);
    (void)CloseHandle(started.hThread);
}

static void finish(size_t k, bool timed_out)
{
    slot &sl = slots.items[k];
    (void)TerminateJobObject(sl.job, 1);
    (void)WaitForSingleObject(sl.process, INFINITE);
    DWORD code = 0;
    (void)GetExitCodeProcess(sl.process, &code);
    (void)CloseHandle(sl.process);
    (void)CloseHandle(sl.job);
    sl.process = nullptr;
    task &tk = tasks.items[sl.task];
    // cmd.exe, under wine at least, now and then answers 9009 (an unknown
    // command) for a program that it started on the first case: then the
    // solution never ran, and its case is run again, 10 times at most.
    if (!timed_out && tk.c != 0 && code == 9009 && tk.restarts < 10) {
        tk.restarts++;
        start(k, sl.task);
        return;
    }
    outcome &o = outcomes.items[tk.s * cases.size + tk.c];
    o.signaled = false;
    o.status = code;
    o.what = timed_out ? TL : code != 0 ? RE : NONE;
    if (!timed_out && tk.c == 0 && code == 9009) {
        char message[512];
        first_error_line(k, message, sizeof message);
        failf("the solution '%s' cannot be started (cmd.exe's exit status 9009)%s%s",
              solutions.items[tk.s].command, message[0] != '\0' ? ": " : "", message);
    }
    char out[PATH + 32];
    (void)std::snprintf(out, sizeof out, "%s\\out%lu", temp_dir, ul(k));
    judge_output(out, cases.items[tk.c].answer, o);
}

static void wait_some()
{
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    size_t which[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    ULONGLONG nearest = 0;
    for (size_t k = 0; k < slots.size; k++) {
        if (slots.items[k].process == nullptr) continue;
        if (count == 0 || slots.items[k].deadline < nearest) nearest = slots.items[k].deadline;
        which[count] = k;
        handles[count++] = slots.items[k].process;
    }
    ULONGLONG time = GetTickCount64();
    DWORD wait = nearest > time ? static_cast<DWORD>(nearest - time) : 0;
    (void)WaitForMultipleObjects(count, handles, FALSE, wait);
    time = GetTickCount64();
    for (DWORD h = 0; h < count; h++) {
        if (WaitForSingleObject(handles[h], 0) == WAIT_OBJECT_0)
            finish(which[h], false);
        else if (time >= slots.items[which[h]].deadline)
            finish(which[h], true);
    }
}

static bool in_use(const slot &sl)
{
    return sl.process != nullptr;
}

static void run_all()
{
    make_temp();
    fill(slots, static_cast<size_t>(jobs), slot{nullptr, nullptr, 0, 0});
    run_tasks(true);
    run_tasks(false);
    remove_temp();
}

#endif

static void run_tasks(bool first_cases)
{
    size_t next = first_cases ? 0 : solutions.size;
    size_t to = first_cases ? solutions.size : tasks.size;
    size_t running = 0;
    while (next < to || running > 0) {
        for (size_t k = 0; k < slots.size && next < to; k++)
            if (!in_use(slots.items[k])) start(k, next++);
        wait_some();
        running = 0;
        for (const slot &sl : slots) running += in_use(sl) ? 1U : 0U;
    }
}

// ---- What is printed.

// The size bytes at text, escaped as C does and cut to about room bytes.
static void escape(const char *text, size_t size, bool cut, char *out, size_t room)
{
    size_t used = 0;
    for (size_t k = 0; k < size && used + 8 < room; k++) {
        auto c = static_cast<unsigned char>(text[k]);
        const char *named = c == '\n'   ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                            : c == '\\' ? "\\\\"
                                        : nullptr;
        if (named != nullptr)
            used += static_cast<size_t>(std::snprintf(out + used, room - used, "%s", named));
        else if (c < 32 || c >= 127 || c == '"')
            used += static_cast<size_t>(std::snprintf(out + used, room - used, "\\x%02x", c));
        else
            out[used++] = static_cast<char>(c);
        if (k + 1 < size && used + 8 >= room) cut = true;
    }
    out[used] = '\0';
    if (cut) (void)std::snprintf(out + used, room - used, "...");
}

static const char *signal_name(long long number)
{
#ifdef _WIN32
    (void)number;
    return "";
#else
    return strsignal(static_cast<int>(number));
#endif
}

// Why a verdict is not OK, in words.
static void reason(const outcome &o, int answer, char *out, size_t room)
{
    char printed[4 * KEPT + 8];
    escape(o.printed, o.size < KEPT ? o.size : KEPT, o.size > KEPT, printed, sizeof printed);
    switch (o.what) {
    case WA:
        if (o.too_long)
            (void)std::snprintf(out, room, "printed more than %lu bytes, expected %d", ul(OUTPUT_MAX),
                                answer);
        else
            (void)std::snprintf(out, room, "printed \"%s\", expected %d", printed, answer);
        break;
    case RE:
        if (o.signaled)
            (void)std::snprintf(out, room, "killed by signal %lld (%s)", o.status, signal_name(o.status));
        else if (o.status >= 0xC0000000LL)
            (void)std::snprintf(out, room, "crashed with exception 0x%llX",
                                static_cast<unsigned long long>(o.status));
        else
            (void)std::snprintf(out, room, "exit status %lld", o.status);
        break;
    case TL:
        (void)std::snprintf(out, room, "stopped at the time limit of %g s", time_limit);
        break;
    default:
        out[0] = '\0';
    }
}

static const outcome &result(size_t s, size_t c)
{
    return outcomes.items[s * cases.size + c];
}

// Whether solution s is not OK on some case of row r; the first such case's
// verdict, and how many of the row's cases are not OK.
static verdict row_verdict(size_t s, size_t r, int &bad)
{
    verdict first = OK;
    bad = 0;
    for (size_t c = 0; c < cases.size; c++) {
        if (cases.items[c].row != r || result(s, c).what == OK) continue;
        if (bad++ == 0) first = result(s, c).what;
    }
    return first;
}

static bool all_runs()
{
    return std::all_of(begin(rows), end(rows), [](const row &r) { return r.run; });
}

static bool as_expected(size_t s)
{
    size_t bad = 0;
    for (size_t c = 0; c < cases.size; c++) bad += result(s, c).what != OK ? 1U : 0U;
    return solutions.items[s].right ? bad == 0 : bad > 0;
}

static void print_table()
{
    size_t width = std::strlen("run");
    for (const row &r : rows) width = std::max(width, std::strlen(r.name));
    // Cells of 6 characters, two spaces apart, none after the last.
    (void)std::printf("%-*s", static_cast<int>(width), all_runs() ? "run" : "case");
    char cell[32];
    for (size_t s = 0; s < solutions.size; s++) {
        (void)std::snprintf(cell, sizeof cell, "#%lu", ul(s + 1));
        (void)std::printf(s + 1 < solutions.size ? "  %-6s" : "  %s", cell);
    }
    (void)std::printf("\n");
    for (size_t r = 0; r < rows.size; r++) {
        (void)std::printf("%-*s", static_cast<int>(width), rows.items[r].name);
        for (size_t s = 0; s < solutions.size; s++) {
            int bad = 0;
            verdict v = row_verdict(s, r, bad);
            if (rows.items[r].run && bad > 0)
                (void)std::snprintf(cell, sizeof cell, "%s %d", VERDICTS[v], bad);
            else
                (void)std::snprintf(cell, sizeof cell, "%s", VERDICTS[v]);
            (void)std::printf(s + 1 < solutions.size ? "  %-6s" : "  %s", cell);
        }
        (void)std::printf("\n");
    }
}

// The line of solution s, "#1 right CMD: wrong on 0 of 5 runs (0 of 25 cases)",
// and for a right solution that is not right, its first cases that are not.
static void print_solution(size_t s)
{
    size_t counts[5] = {};
    size_t bad_cases = 0;
    for (size_t c = 0; c < cases.size; c++) counts[result(s, c).what]++;
    bad_cases = cases.size - counts[OK];
    size_t bad_rows = 0;
    for (size_t r = 0; r < rows.size; r++) {
        int bad = 0;
        (void)row_verdict(s, r, bad);
        bad_rows += bad > 0 ? 1U : 0U;
    }
    (void)std::printf("#%lu %s %s: wrong on ", ul(s + 1), solutions.items[s].right ? "right" : "wrong",
                      solutions.items[s].command);
    if (all_runs())
        (void)std::printf("%lu of %lu runs (%lu of %lu cases", ul(bad_rows), ul(rows.size), ul(bad_cases),
                          ul(cases.size));
    else
        (void)std::printf("%lu of %lu cases (", ul(bad_cases), ul(cases.size));
    const char *separator = all_runs() ? ": " : "";
    for (int v = WA; v <= TL; v++)
        if (counts[v] > 0) {
            (void)std::printf("%s%lu %s", separator, ul(counts[v]), VERDICTS[v]);
            separator = ", ";
        }
    if (!all_runs() && bad_cases == 0) (void)std::printf("all OK");
    (void)std::printf(")%s\n", as_expected(s)             ? ""
                               : solutions.items[s].right ? ": FAILED, not right on every case"
                                                          : ": FAILED, right on every case");
    if (!solutions.items[s].right) return;
    size_t shown = 0;
    char text[6 * KEPT];
    for (size_t c = 0; c < cases.size && shown < DETAILS; c++) {
        if (result(s, c).what == OK) continue;
        reason(result(s, c), cases.items[c].answer, text, sizeof text);
        (void)std::printf("  %s: %s: %s\n", cases.items[c].path, VERDICTS[result(s, c).what], text);
        shown++;
    }
    if (bad_cases > shown) (void)std::printf("  and %lu more\n", ul(bad_cases - shown));
}

static size_t failures()
{
    size_t failed = 0;
    for (size_t s = 0; s < solutions.size; s++) failed += as_expected(s) ? 0U : 1U;
    return failed;
}

static void print_summary()
{
    (void)std::printf("%lu cases checked", ul(cases.size));
    if (all_runs()) (void)std::printf(" (%lu runs)", ul(rows.size));
    size_t failed = failures();
    if (failed == 0) {
        (void)std::printf(": all %lu solutions as expected\n", ul(solutions.size));
        return;
    }
    (void)std::printf(": FAILED:");
    const char *separator = " ";
    for (size_t s = 0; s < solutions.size; s++) {
        if (as_expected(s)) continue;
        (void)std::printf("%s#%lu", separator, ul(s + 1));
        separator = ", ";
    }
    (void)std::printf(" (%lu of %lu solutions)\n", ul(failed), ul(solutions.size));
}

// Names each solution that failed on standard error, where standard output
// is for a machine.
static void report_failures()
{
    for (size_t s = 0; s < solutions.size; s++) {
        if (as_expected(s)) continue;
        (void)std::fprintf(
            stderr, "raycases-check: the %s solution #%lu '%s' is %s\n",
            solutions.items[s].right ? "right" : "wrong", ul(s + 1), solutions.items[s].command,
            solutions.items[s].right ? "not right on every case" : "right on every case: no case catches it");
    }
}

static void print_tsv()
{
    (void)std::printf("solution\trole\tcase\tverdict\tprinted\texpected\twhy\n");
    char printed[4 * KEPT + 8];
    char text[6 * KEPT];
    for (size_t s = 0; s < solutions.size; s++)
        for (size_t c = 0; c < cases.size; c++) {
            const outcome &o = result(s, c);
            escape(o.printed, o.size < KEPT ? o.size : KEPT, o.size > KEPT, printed, sizeof printed);
            reason(o, cases.items[c].answer, text, sizeof text);
            (void)std::printf("%s\t%s\t%s\t%s\t%s\t%d\t%s\n", solutions.items[s].command,
                              solutions.items[s].right ? "right" : "wrong", cases.items[c].path,
                              VERDICTS[o.what], printed, cases.items[c].answer,
                              o.what == WA && !o.too_long ? "" : text);
        }
}

// How many of the wrong solutions not yet done row r catches; with mark,
// marks them done.
static size_t catches(size_t r, bool *done, bool mark)
{
    size_t count = 0;
    for (size_t s = 0; s < solutions.size; s++) {
        int bad = 0;
        if (!solutions.items[s].right && !done[s]) (void)row_verdict(s, r, bad);
        if (bad == 0) continue;
        count++;
        if (mark) done[s] = true;
    }
    return count;
}

// A few rows that together catch every wrong solution that some row catches:
// each time the row that catches the most not yet caught, the first of those.
static void print_pick()
{
    bool *done = static_cast<bool *>(std::calloc(solutions.size + 1, sizeof(bool)));
    if (done == nullptr) fail(std::strerror(ENOMEM));
    for (;;) {
        size_t best_row = rows.size;
        size_t best = 0;
        for (size_t r = 0; r < rows.size; r++) {
            size_t count = catches(r, done, false);
            if (count > best) {
                best = count;
                best_row = r;
            }
        }
        if (best_row == rows.size) break;
        (void)std::printf("%s\n", rows.items[best_row].name);
        (void)catches(best_row, done, true);
    }
    std::free(done);
}

// ---- The command line.

static double parse_seconds(const char *text)
{
    char *end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(value > 0) || value > 1e6)
        failf("--time-limit %s: not a number of seconds above 0", text);
    return value;
}

static long parse_jobs(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > 1024)
        failf("--jobs %s: not a number from 1 to 1024", text);
    return value;
}

struct options {
    bool answers_only;
    bool pick;
    bool quiet;
    bool tsv;
    list<const char *> places;
};

// The value of the option at argv[k], given as "--name VALUE" or "--name=VALUE".
static const char *value_of(char **argv, int argc, int &k, const char *name)
{
    size_t length = std::strlen(name);
    if (argv[k][length] == '=') return argv[k] + length + 1;
    if (k + 1 >= argc) failf("%s needs a value: %s", name, USAGE);
    return argv[++k];
}

static bool is_option(const char *arg, const char *name)
{
    size_t length = std::strlen(name);
    return std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

static bool flag(const char *arg, const char *name, bool &set)
{
    if (std::strcmp(arg, name) != 0) return false;
    set = true;
    return true;
}

// Prints text on standard output and exits with status 0 (--help, --version).
[[noreturn]] static void answer(const char *text)
{
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
        failf("cannot write the standard output: %s", std::strerror(errno));
    std::exit(0);
}

// Takes the option at argv[k] that has a value, and its value; false where
// argv[k] is none of them.
static bool value_option(int argc, char **argv, int &k)
{
    const char *arg = argv[k];
    if (is_option(arg, "--right") || is_option(arg, "--wrong")) {
        bool right = arg[2] == 'r';
        push(solutions, solution{value_of(argv, argc, k, right ? "--right" : "--wrong"), right});
    } else if (is_option(arg, "--time-limit")) {
        time_limit = parse_seconds(value_of(argv, argc, k, "--time-limit"));
    } else if (is_option(arg, "--jobs")) {
        jobs = parse_jobs(value_of(argv, argc, k, "--jobs"));
    } else if (std::strcmp(arg, "-j") == 0) {
        if (k + 1 >= argc) failf("-j needs a value: %s", USAGE);
        jobs = parse_jobs(argv[++k]);
    } else {
        return false;
    }
    return true;
}

static bool flag_option(const char *arg, options &opt)
{
    return flag(arg, "--answers-only", opt.answers_only) || flag(arg, "--pick", opt.pick) ||
           flag(arg, "--quiet", opt.quiet) || flag(arg, "-q", opt.quiet) || flag(arg, "--tsv", opt.tsv);
}

// What the options together need.
static void check_options(const options &opt)
{
    if (solutions.size == 0) failf("no solution: give at least one --right CMD or --wrong CMD; %s", USAGE);
    if (opt.places.size == 0) failf("no PLACE: give runs' directories or exports; %s", USAGE);
    if (opt.pick && opt.tsv) fail("--pick and --tsv each replace the table: give one of them");
    bool any_wrong =
        std::any_of(begin(solutions), end(solutions), [](const solution &sol) { return !sol.right; });
    if (opt.pick && !any_wrong)
        fail("--pick picks runs that catch wrong solutions: give at least one --wrong CMD");
    for (const solution &sol : solutions)
        if (sol.command[0] == '\0') fail("a solution's command is empty");
}

static void parse(int argc, char **argv, options &opt)
{
    static char version[64];
    bool only_places = false;
    for (int k = 1; k < argc; k++) {
        const char *arg = argv[k];
        if (only_places || arg[0] != '-' || arg[1] == '\0') {
            push(opt.places, arg);
        } else if (std::strcmp(arg, "--") == 0) {
            only_places = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            answer(HELP);
        } else if (std::strcmp(arg, "--version") == 0) {
            (void)std::snprintf(version, sizeof version, "raycases-check %s\n", RAYCASES_VERSION);
            answer(version);
        } else if (!value_option(argc, argv, k) && !flag_option(arg, opt)) {
            failf("unknown option %s: %s", arg, USAGE);
        }
    }
    check_options(opt);
}

int main(int argc, char **argv)
{
    argv = utf8_arguments(argc, argv);
    options opt{};
    parse(argc, argv, opt);
    for (const char *place : opt.places) read_place(place, opt.answers_only);
    std::free(opt.places.items);

    for (size_t s = 0; s < solutions.size; s++) push(tasks, task{s, 0, 0});
    for (size_t c = 1; c < cases.size; c++)
        for (size_t s = 0; s < solutions.size; s++) push(tasks, task{s, c, 0});
    fill(outcomes, solutions.size * cases.size, outcome{});
    if (jobs == 0) jobs = cores();
#ifdef _WIN32
    if (jobs > MAXIMUM_WAIT_OBJECTS) jobs = MAXIMUM_WAIT_OBJECTS;
#endif
    if (static_cast<size_t>(jobs) > tasks.size) jobs = static_cast<long>(tasks.size);
    run_all();

    if (opt.pick) {
        print_pick();
        report_failures();
    } else if (opt.tsv) {
        print_tsv();
        report_failures();
    } else {
        if (!opt.quiet) print_table();
        for (size_t s = 0; s < solutions.size; s++) print_solution(s);
        print_summary();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        failf("cannot write the standard output: %s", std::strerror(errno));
    return failures() == 0 ? 0 : 1;
}
