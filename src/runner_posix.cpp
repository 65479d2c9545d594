// The POSIX runner (see runner.h), for Linux with glibc.
//
// A run's process is started with clone(CLONE_VM | CLONE_VFORK), as
// posix_spawn does, so that the checker's memory is not copied: straight into
// the program where the command is plain words (quotes aside), else into
// /bin/sh -c. Its standard input is a pipe that holds the case, then end of
// file; its standard output and error are pipes of their own. Each run is a
// process group of its own; the checker is a child subreaper, so that what a
// run leaves behind (setsid ones too) comes back to it and is stopped when
// any run ends; the children die with the checker (PR_SET_PDEATHSIG). The
// signals that end the checker are blocked and read from a signalfd in the
// same poll as the pipes: every run is stopped, then the checker dies by the
// same signal.
//
// Measures: processor time and peak memory from wait4 (the run's processes
// that were waited for), clock time from the start to the end as noticed.
// OVER_TIME whenever the processor time passed limits.cpu or the clock time
// limits.wall, however the run ended. RLIMIT_CPU (the limit rounded up, plus
// one second) stops a spinner; the clock limit stops everything else.
// Memory: RLIMIT_AS at limits.memory. A run failed against the memory limit
// (OVER_MEMORY) where it failed (a signal or a non-zero exit) and either its
// peak memory reached half of the limit or the start of its standard error
// names a failed allocation (bad_alloc, MemoryError, "out of memory", ...):
// an allocation refused under RLIMIT_AS leaves no other trace. A process
// started from the checker's memory starts its peak from the checker's size
// (the kernel keeps it across exec), so a small run's memory reads as at least
// the checker's own. What runs leave behind is stopped when any run ends: a
// daemon's double fork in a run that still goes on is stopped too.
// Standard error is read and dropped, but for its first KiB: kept for that
// test and for the shell's own message where /bin/sh cannot start a program
// (status 126 or 127 with a line starting "sh: "), which is NOT_STARTED.
#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"

namespace {

constexpr size_t KEPT = 1024;       // bytes of standard error kept
constexpr size_t MAX_SLOTS = 1024;  // runs at once, at most
constexpr int STARTS = 60;          // tries of a start that the system refuses for now (EAGAIN)

// One slot: its run, from the start until the end is reported.
struct run {
    bool busy;
    bool reported;  // ended before it ran (m is ready)
    bool shell;     // started by /bin/sh
    bool over_output;
    bool over_time;    // stopped at the clock limit
    pid_t pid;         // also its process group's id; 0 once reaped
    int in, out, err;  // the checker's ends of its pipes; -1 when closed
    char *rest;        // the part of the input that the pipe did not take
    size_t rest_size, rest_at, rest_room;
    long long written;  // bytes of output so far
    double start;
    char kept[KEPT];  // the start of its standard error
    size_t kept_size;
    measured m;
};

run *runs = nullptr;
size_t slot_count = 0;
limits lim{};
int signals = -1;   // the signalfd
sigset_t caught;    // SIGCHLD and the signals that end the checker
sigset_t original;  // the caller's mask, which the solutions get
pid_t checker = 0;
pollfd *polled = nullptr;
size_t *polled_slot = nullptr;
char *words = nullptr;  // the command's words, for the start under way
char **argv_words = nullptr;
size_t words_room = 0;
alignas(16) char stack[64 * 1024];  // the started child's, until it execs
char buffer[64 * 1024];

// The signals that end the checker by default and that it stops every run on.
const int ENDING[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};

double now()
{
    timespec t{};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void close_file(int &fd)
{
    if (fd >= 0) (void)close(fd);
    fd = -1;
}

[[noreturn]] void out_of_memory()
{
    fail(std::strerror(ENOMEM));  // which stops every run first
}

void *grow(void *block, size_t size)
{
    void *bigger = std::realloc(block, size);
    if (bigger == nullptr) out_of_memory();
    return bigger;
}

// ---- Which commands start directly: plain words, quoted as the shell quotes.

const char *const SHELL_WORDS[] = {
    "!",     "{",     "}",      "case",   "do",       "done",   "elif",  "else",   "esac",    "fi",
    "for",   "if",    "in",     "then",   "until",    "while",  ".",     ":",      "break",   "continue",
    "eval",  "exec",  "exit",   "export", "readonly", "return", "set",   "shift",  "times",   "trap",
    "unset", "alias", "bg",     "cd",     "command",  "false",  "fc",    "fg",     "getopts", "hash",
    "jobs",  "kill",  "local",  "pwd",    "read",     "true",   "type",  "ulimit", "umask",   "unalias",
    "wait",  "echo",  "printf", "test",   "[",        "time",   "source"};

bool shell_word(const char *word)
{
    return std::any_of(std::begin(SHELL_WORDS), std::end(SHELL_WORDS),
                       [word](const char *w) { return std::strcmp(w, word) == 0; });
}

// Makes room in words and argv_words for a command of length bytes.
void make_room(size_t length)
{
    if (words_room >= length + 1) return;
    words_room = length + 1;
    words = static_cast<char *>(grow(words, words_room));
    argv_words = static_cast<char **>(grow(argv_words, (words_room / 2 + 2) * sizeof(char *)));
}

// Copies the text in single quotes from p (on the opening quote) to to and
// leaves p on the closing quote; false where there is none.
bool copy_single_quoted(const char *&p, char *&to)
{
    const char *end = std::strchr(p + 1, '\'');
    if (end == nullptr) return false;
    for (p++; p < end; p++) *to++ = *p;
    return true;
}

// Copies the text in double quotes from p (on the opening quote) to to and
// leaves p on the closing quote; false where there is none, or where the
// shell would expand a part of it.
bool copy_double_quoted(const char *&p, char *&to)
{
    for (p++; *p != '"'; p++) {
        if (*p == '\0' || std::strchr("$`\\", *p) != nullptr) return false;
        *to++ = *p;
    }
    return true;
}

// Copies the character or quoted text at p to to and leaves p on its last
// character; false where it is shell syntax.
bool copy_part(const char *&p, char *&to, bool first_word)
{
    if (*p == '\'') return copy_single_quoted(p, to);
    if (*p == '"') return copy_double_quoted(p, to);
    if (std::strchr("|&;<>()$`\\*?[#~\n\r!{}", *p) != nullptr) return false;
    if (*p == '=' && first_word) return false;  // VAR=value before a command
    *to++ = *p;
    return true;
}

// Copies the word at p to to, up to a blank or the end, and leaves p there;
// false where it has shell syntax.
bool copy_word(const char *&p, char *&to, bool first_word)
{
    for (; *p != '\0' && *p != ' ' && *p != '\t'; p++)
        if (!copy_part(p, to, first_word)) return false;
    *to++ = '\0';
    return true;
}

// Splits command into words (into words and argv_words); false where it has
// shell syntax, or its first word is one of the shell's own.
bool split(const char *command)
{
    make_room(std::strlen(command));
    size_t count = 0;
    char *to = words;
    const char *p = command;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\0') break;
        argv_words[count++] = to;
        if (!copy_word(p, to, count == 1)) return false;
    }
    argv_words[count] = nullptr;
    return count > 0 && !shell_word(argv_words[0]);
}

// ---- Starting.

struct start_plan {
    char *const *argv;
    int files[3];  // the child's standard input, output and error
    int failure;   // the exec's errno, set by the child
};

rlim_t seconds_up(double seconds)
{
    double up = seconds < 1e9 ? seconds : 1e9;
    return static_cast<rlim_t>(std::ceil(up)) + 1;  // rounded up, plus a second
}

// In the child, on its own stack while the checker waits (CLONE_VFORK): only
// system calls, and the errno of a failed exec left in the plan.
int child(void *argument)
{
    start_plan &plan = *static_cast<start_plan *>(argument);
    (void)setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != checker) _exit(127);
    rlimit cpu{seconds_up(lim.cpu), seconds_up(lim.cpu) + 1};
    (void)setrlimit(RLIMIT_CPU, &cpu);
    if (lim.memory > 0) {
        rlimit memory{static_cast<rlim_t>(lim.memory), static_cast<rlim_t>(lim.memory)};
        (void)setrlimit(RLIMIT_AS, &memory);
    }
    for (int fd = 0; fd < 3; fd++)
        if (dup2(plan.files[fd], fd) < 0) {
            plan.failure = errno;
            _exit(127);
        }
    (void)close_range(3, ~0U, 0);
    (void)sigprocmask(SIG_SETMASK, &original, nullptr);
    (void)execvp(plan.argv[0], plan.argv);
    plan.failure = errno;
    _exit(127);
}

void set_nonblocking(int fd)
{
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void not_started(run &r, const char *what, int error)
{
    r.m.how = NOT_STARTED;
    r.m.status = error;
    (void)std::snprintf(r.m.why, sizeof r.m.why, "%s: %s", what, std::strerror(error));
    r.reported = true;
}

// Writes what the pipe takes of the input still to go; closes the pipe once
// all of it is written, or where the run no longer reads.
void feed(run &r)
{
    while (r.rest_at < r.rest_size) {
        ssize_t n = write(r.in, r.rest + r.rest_at, r.rest_size - r.rest_at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) {
            // EPIPE: the SIGPIPE that the write raised (blocked) is this
            // thread's own; take it back so that it is not read as the caller's.
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            timespec zero{};
            (void)sigtimedwait(&pipe_only, nullptr, &zero);
            break;
        }
        r.rest_at += static_cast<size_t>(n);
    }
    close_file(r.in);
}

// The input goes into the pipe at once where it fits (a case is small); the
// rest is kept in the slot and written as the run reads.
void queue_input(run &r, const char *input, size_t size)
{
    if (r.rest_room < size) {
        r.rest_room = size;
        r.rest = static_cast<char *>(grow(r.rest, size));
    }
    if (size > 0) std::memcpy(r.rest, input, size);
    r.rest_size = size;
    r.rest_at = 0;
    feed(r);
}

bool make_pipe(int (&ends)[2], run &r)
{
    if (pipe2(ends, O_CLOEXEC) == 0) return true;
    not_started(r, "cannot make a pipe", errno);
    return false;
}

}  // namespace

size_t runner_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

size_t runner_slots()
{
    rlimit files{};
    size_t most = MAX_SLOTS;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        size_t fit = files.rlim_cur > 64 ? static_cast<size_t>(files.rlim_cur - 32) / 6 : 1;
        if (fit < most) most = fit;
    }
    return most > 0 ? most : 1;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): runner.h fixes the order
void runner_start(size_t slot, const char *command, const char *input, size_t size)
{
    run &r = runs[slot];
    r.busy = true;
    r.reported = r.over_output = r.over_time = false;
    r.written = 0;
    r.kept_size = 0;
    r.m = measured{};
    r.start = now();
    r.shell = !split(command);
    const char *sh[] = {"sh", "-c", command, nullptr};
    int in[2];
    int out[2];
    int err[2];
    if (!make_pipe(in, r)) return;
    if (!make_pipe(out, r)) {
        for (int fd : in) (void)close(fd);
        return;
    }
    if (!make_pipe(err, r)) {
        for (int fd : {in[0], in[1], out[0], out[1]}) (void)close(fd);
        return;
    }
    start_plan plan{r.shell ? const_cast<char *const *>(sh) : argv_words, {in[0], out[1], err[1]}, 0};
    pid_t pid = -1;
    int error = 0;
    for (int tries = 0;; tries++) {
        plan.failure = 0;
        pid = clone(child, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
        error = pid < 0 ? errno : plan.failure;
        if (pid > 0 && error != 0) (void)waitpid(pid, nullptr, 0);
        if (error != EAGAIN || tries + 1 == STARTS) break;
        timespec pause{0, 1000000L * (tries < 20 ? tries + 1 : 100)};  // up to 0.1 s a try
        (void)nanosleep(&pause, nullptr);
    }
    for (int fd : {in[0], out[1], err[1]}) (void)close(fd);
    r.in = in[1];
    r.out = out[0];
    r.err = err[0];
    if (error != 0) {
        not_started(r, pid < 0 ? "cannot start a process" : plan.argv[0], error);
        r.pid = 0;
        close_file(r.in);
        close_file(r.out);
        close_file(r.err);
        return;
    }
    r.pid = pid;
    set_nonblocking(r.in);
    set_nonblocking(r.out);
    set_nonblocking(r.err);
    queue_input(r, input, size);
}

bool runner_busy(size_t slot)
{
    return slot < slot_count && runs[slot].busy;
}

namespace {

// ---- Stopping: a process that is the checker's child, with its group.

// Stops pid and its process group and reaps pid (status and usage where
// asked), then every member of the group that has become the checker's child.
// The group's id is safe to use: it is pid's, which is not reaped before.
void bury(pid_t pid, int *status, rusage *usage)
{
    (void)kill(-pid, SIGKILL);
    (void)kill(pid, SIGKILL);
    while (wait4(pid, status, 0, usage) < 0 && errno == EINTR) {
    }
    while (waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
    }
}

bool runs_pid(pid_t pid)
{
    for (size_t k = 0; k < slot_count; k++)
        if (runs[k].pid == pid) return true;
    return false;
}

// Stops what runs left behind: the checker's children (a subreaper's, so
// setsid ones too) that are no run's own process.
void sweep()
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(gettid()));
    for (int pass = 0; pass < 64; pass++) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char list[4096];
        ssize_t n = read(fd, list, sizeof list - 1);
        (void)close(fd);
        if (n <= 0) return;
        list[n] = '\0';
        bool found = false;
        for (char *p = list; *p != '\0';) {
            char *end = nullptr;
            long pid = std::strtol(p, &end, 10);
            if (end == p) break;
            p = end;
            if (pid <= 0 || runs_pid(static_cast<pid_t>(pid))) continue;
            bury(static_cast<pid_t>(pid), nullptr, nullptr);
            found = true;
        }
        if (!found) return;
    }
}

// ---- Reading a run's output and error.

void read_output(run &r, size_t slot, void (*output)(void *, size_t, const char *, size_t), void *context)
{
    while (r.out >= 0) {
        long long room = lim.output - r.written + 1;  // one byte past the limit tells
        size_t want =
            room < static_cast<long long>(sizeof buffer) ? static_cast<size_t>(room) : sizeof buffer;
        ssize_t n = read(r.out, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close_file(r.out);
            return;
        }
        long long size = n;
        if (r.written + size > lim.output) {
            size = lim.output - r.written;
            r.over_output = true;
            if (r.pid > 0) (void)kill(-r.pid, SIGKILL);
            close_file(r.out);
        }
        r.written += size;
        if (size > 0) output(context, slot, buffer, static_cast<size_t>(size));
    }
}

void read_errors(run &r)
{
    while (r.err >= 0) {
        bool keep = r.kept_size < KEPT;
        char *to = keep ? r.kept + r.kept_size : buffer;
        size_t room = keep ? KEPT - r.kept_size : sizeof buffer;
        ssize_t n = read(r.err, to, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close_file(r.err);
            return;
        }
        if (keep) r.kept_size += static_cast<size_t>(n);
    }
}

// ---- Judging what was measured.

bool names_allocation(const run &r)
{
    static const char *const SIGNS[] = {"bad_alloc",
                                        "MemoryError",
                                        "out of memory",
                                        "Out of memory",
                                        "Cannot allocate memory",
                                        "memory allocation of",
                                        "OutOfMemoryError"};
    char text[KEPT + 1];
    std::memcpy(text, r.kept, r.kept_size);
    for (size_t k = 0; k < r.kept_size; k++)
        if (text[k] == '\0') text[k] = ' ';
    text[r.kept_size] = '\0';
    for (const char *sign : SIGNS)
        if (std::strstr(text, sign) != nullptr) return true;
    return false;
}

void judge(run &r, int status, const rusage &usage)
{
    measured &m = r.m;
    m.wall = now() - r.start;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.memory = static_cast<long long>(usage.ru_maxrss) * 1024;
    bool signaled = WIFSIGNALED(status);
    m.status = signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    bool failed = signaled || m.status != 0;
    if (r.over_output)
        m.how = OVER_OUTPUT;
    else if (r.over_time || m.cpu > lim.cpu || m.wall > lim.wall)
        m.how = OVER_TIME;
    else if (failed && lim.memory > 0 && (m.memory * 2 >= lim.memory || names_allocation(r)))
        m.how = OVER_MEMORY;
    else
        m.how = signaled ? SIGNALED : EXITED;
    if (m.how == EXITED && r.shell && (m.status == 126 || m.status == 127) && r.kept_size >= 4 &&
        std::memcmp(r.kept, "sh: ", 4) == 0) {
        m.how = NOT_STARTED;
        size_t line = 0;
        while (line < r.kept_size && line + 1 < sizeof m.why && r.kept[line] != '\n') line++;
        std::memcpy(m.why, r.kept, line);
        m.why[line] = '\0';
    }
}

void close_run(run &r)
{
    close_file(r.in);
    close_file(r.out);
    close_file(r.err);
    r.busy = false;
}

// Reaps every run that has ended, and what they left: reports each.
size_t reap(void (*output)(void *, size_t, const char *, size_t),
            void (*ended)(void *, size_t, const measured &), void *context)
{
    size_t count = 0;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        pid_t pid = info.si_pid;
        if (pid == 0) break;
        size_t k = 0;
        while (k < slot_count && runs[k].pid != pid) k++;
        if (k == slot_count) {
            bury(pid, nullptr, nullptr);  // left by a run
            continue;
        }
        run &r = runs[k];
        int status = 0;
        rusage usage{};
        bury(pid, &status, &usage);
        r.pid = 0;
        read_output(r, k, output, context);
        read_errors(r);
        sweep();
        judge(r, status, usage);
        close_run(r);
        count++;
        ended(context, k, r.m);
    }
    return count;
}

void stop_everything()
{
    for (size_t k = 0; k < slot_count; k++) {
        run &r = runs[k];
        if (r.pid > 0) bury(r.pid, nullptr, nullptr);
        r.pid = 0;
        close_run(r);
    }
    if (checker != 0) sweep();
}

[[noreturn]] void die(int sig)
{
    stop_everything();
    (void)signal(sig, SIG_DFL);
    (void)sigprocmask(SIG_SETMASK, &original, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(sig);
    _exit(128 + sig);
}

// Reads the signals that came: one that ends the checker ends it here.
void take_signals()
{
    signalfd_siginfo info[8];
    ssize_t n = 0;
    while ((n = read(signals, info, sizeof info)) > 0)
        for (size_t k = 0; k < static_cast<size_t>(n) / sizeof info[0]; k++)
            if (info[k].ssi_signo != SIGCHLD) die(static_cast<int>(info[k].ssi_signo));
}

// Adds file, where it is open, to what the next poll watches, for slot.
void watch(pollfd file, size_t slot, nfds_t &count)
{
    if (file.fd < 0) return;
    polled[count] = file;
    polled_slot[count] = slot;
    count++;
}

// The signalfd first, then each busy run's open pipes: what the next poll
// watches. Returns how many.
nfds_t watch_all()
{
    nfds_t count = 0;
    watch({signals, POLLIN, 0}, 0, count);
    for (size_t k = 0; k < slot_count; k++) {
        if (!runs[k].busy) continue;
        watch({runs[k].in, POLLOUT, 0}, k, count);
        watch({runs[k].out, POLLIN, 0}, k, count);
        watch({runs[k].err, POLLIN, 0}, k, count);
    }
    return count;
}

// Reports every run that ended before it ran; returns how many.
size_t report_unstarted(void (*ended)(void *, size_t, const measured &), void *context)
{
    size_t count = 0;
    for (size_t k = 0; k < slot_count; k++) {
        run &r = runs[k];
        if (!r.busy || !r.reported) continue;
        close_run(r);
        count++;
        ended(context, k, r.m);
    }
    return count;
}

bool any_busy()
{
    for (size_t k = 0; k < slot_count; k++)
        if (runs[k].busy) return true;
    return false;
}

// The nearest clock limit of the runs under way; 0 where there is none.
double nearest_limit()
{
    double nearest = 0;
    for (size_t k = 0; k < slot_count; k++) {
        const run &r = runs[k];
        if (r.busy && r.pid > 0 && !r.over_time && (nearest == 0 || r.start + lim.wall < nearest))
            nearest = r.start + lim.wall;
    }
    return nearest;
}

// Polls the watched files until one is ready, a signal comes or the clock
// reaches nearest (0: no limit); the checker ends where it cannot poll.
void poll_until(nfds_t watched, double nearest)
{
    timespec timeout{};
    double left = nearest - now();
    if (left > 0) {
        double whole = left < 1e6 ? left : 1e6;
        timeout.tv_sec = static_cast<time_t>(whole);
        timeout.tv_nsec = static_cast<long>((whole - static_cast<double>(timeout.tv_sec)) * 1e9);
    }
    if (ppoll(polled, watched, nearest == 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
        (void)std::fprintf(stderr, "raycases-check: cannot wait for the solutions: %s\n",
                           std::strerror(errno));
        runner_close();
        std::exit(2);
    }
}

// Feeds, reads and drains the runs' pipes that the poll found ready.
void serve(nfds_t watched, void (*output)(void *, size_t, const char *, size_t), void *context)
{
    for (nfds_t k = 1; k < watched; k++) {
        if (polled[k].revents == 0) continue;
        run &r = runs[polled_slot[k]];
        if (polled[k].fd == r.in)
            feed(r);
        else if (polled[k].fd == r.out)
            read_output(r, polled_slot[k], output, context);
        else if (polled[k].fd == r.err)
            read_errors(r);
    }
}

// Stops the runs that reached the clock limit.
void stop_late()
{
    double time = now();
    for (size_t k = 0; k < slot_count; k++) {
        run &r = runs[k];
        if (r.busy && r.pid > 0 && !r.over_time && time >= r.start + lim.wall) {
            r.over_time = true;
            (void)kill(-r.pid, SIGKILL);
        }
    }
}

bool opened = false;

}  // namespace

void runner_wait(void (*output)(void *context, size_t slot, const char *bytes, size_t size),
                 void (*ended)(void *context, size_t slot, const measured &m), void *context)
{
    for (;;) {
        if (report_unstarted(ended, context) > 0 || !any_busy()) return;
        double nearest = nearest_limit();
        nfds_t watched = watch_all();
        poll_until(watched, nearest);
        take_signals();
        serve(watched, output, context);
        stop_late();
        if (reap(output, ended, context) > 0) return;
    }
}

void runner_open(size_t slots, const limits &limit)
{
    runner_close();
    lim = limit;
    slot_count = slots > 0 ? slots : 1;
    runs = static_cast<run *>(std::calloc(slot_count, sizeof(run)));
    polled = static_cast<pollfd *>(std::calloc(1 + 3 * slot_count, sizeof(pollfd)));
    polled_slot = static_cast<size_t *>(std::calloc(1 + 3 * slot_count, sizeof(size_t)));
    if (runs == nullptr || polled == nullptr || polled_slot == nullptr) out_of_memory();
    for (size_t k = 0; k < slot_count; k++) runs[k].in = runs[k].out = runs[k].err = -1;
    // Standard input, output and error open, so that no pipe takes their place.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            (void)std::fprintf(stderr, "raycases-check: cannot open /dev/null: %s\n", std::strerror(errno));
            std::exit(2);
        }
    checker = getpid();
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigemptyset(&caught);
    sigaddset(&caught, SIGCHLD);
    for (int sig : ENDING) {
        struct sigaction now_set {};
        if (sigaction(sig, nullptr, &now_set) == 0 && now_set.sa_handler != SIG_IGN) sigaddset(&caught, sig);
    }
    (void)sigprocmask(SIG_BLOCK, &caught, &original);
    signals = signalfd(-1, &caught, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        (void)std::fprintf(stderr, "raycases-check: cannot watch signals: %s\n", std::strerror(errno));
        std::exit(2);
    }
    static bool at_exit = false;
    if (!at_exit) at_exit = std::atexit(runner_close) == 0;
    opened = true;
}

void runner_close()
{
    stop_everything();
    if (!opened) return;
    opened = false;
    close_file(signals);
    (void)prctl(PR_SET_CHILD_SUBREAPER, 0);
    (void)sigprocmask(SIG_SETMASK, &original, nullptr);
    for (size_t k = 0; k < slot_count; k++) std::free(runs[k].rest);
    std::free(runs);
    std::free(polled);
    std::free(polled_slot);
    runs = nullptr;
    polled = nullptr;
    polled_slot = nullptr;
    slot_count = 0;
}
