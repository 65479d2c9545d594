// raycases-check: runs solutions on the cases of raycases runs, batches and
// their exports, and tells whether each solution does as its role says.
//
//   raycases-check [OPTION]... PLACE...
//
// A PLACE is a run's directory, a batch's (all of its runs), a kattis export
// (OUT, or its data/secret; data/sample too), a plain export, or a range of
// seconds FROM..TO (their runs, drawn in memory). Every case
// and its answer is read and checked first (runs.h), and no case may come
// twice; then each solution, a command line, gets each case's bytes on its
// standard input, in parallel (runner.h), and its verdict is the judges' (judge.h):
// OK, WA, RE, TL (processor time over the limit, or the clock over the wall
// limit), ML, OL. The report (report.h) is a table, a line per solution, the
// right solutions' slowest case and a summary; or --tsv lines, or --pick's
// runs. Exit status 0 when every solution did as its role says, 1 otherwise,
// 2 on bad input or usage, with one line on standard error and no solution
// judged. Like raycases-export it uses C's files and strings alone:
// std::string would bring in parts of the static C++ runtime that need a
// newer C library.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/plan.h"
#include "check/report.h"
#include "core/draw.h"
#include "platform/options.h"
#include "runner/runner.h"
#include "store/package.h"
#include "store/runs.h"

static const char USAGE[] = "usage: raycases-check [OPTION]... PLACE... (see --help)";

static const char HELP[] =
    "usage: raycases-check [OPTION]... PLACE...\n"
    "Runs solutions on every case of the PLACEs (raycases runs' directories, batches'\n"
    "directories, kattis exports or their data/secret, plain exports), each case on the\n"
    "solution's standard input, and judges them as judges do: OK, WA, RE (non-zero\n"
    "exit, signal, crash), TL (time limit), ML (memory limit), OL (output limit).\n"
    "Every case and answer is checked first. @FILE stands for the PLACEs that FILE lists,\n"
    "one a line (the picks of --pick-into). FROM..TO is the runs of the seconds FROM to TO,\n"
    "drawn in memory: nothing is written.\n"
    "\n"
    "Solutions, each option repeatable; CMD is one argument: --right " QUOTE "python3 sol.py" QUOTE "\n"
    "  --right CMD                must be right (OK) on every case\n"
    "  --wrong CMD                must get WA on some case\n"
    "  --time-limit-exceeded CMD  must get TL on some case\n"
    "  --run-time-error CMD       must get RE on some case\n"
    "  --rejected CMD             must get anything but OK on some case\n"
    "A CMD without shell syntax is started directly, else by the shell (cmd.exe on Windows).\n"
    "\n"
    "  --time-limit SECONDS   processor time per case (default: a kattis package's, else 3;\n"
    "                         decimals allowed);\n"
    "                         the clock's limit is 1 s more, for solutions that wait\n"
    "  --memory-limit MB      memory per case in MiB (default: none; peak shown)\n"
    "  --output-limit MB      output per case in MiB (default 8)\n"
    "  -j, --jobs N           cases run at once (default: one per core)\n"
    "  --answers-only         take runs whose cases no second draws on their answers alone\n"
    "  --linux                FROM..TO draws the runs of raycases: glibc's rand, LF lines\n"
    "  --windows              FROM..TO draws the runs of raycases.exe: CR LF lines\n"
    "                         (the default is the platform it runs on)\n"
    "  --pick                 print, one per line, runs (or cases) that together catch\n"
    "                         every solution that is not right, in place of the table\n"
    "  --pick-into FILE       write those runs into FILE, beside the report\n"
    "  -q, --quiet            no table: the line of each solution and the summary\n"
    "  --tsv                  one tab-separated line per solution and case as each ends, in\n"
    "                         place of the table: solution role case verdict printed\n"
    "                         expected why cpu wall memory\n"
    "  -h, --help             print this help and exit\n"
    "  --version              print the version and exit\n"
    "  --                     the arguments after it are PLACEs\n"
    "\n"
    "Exit status: 0 when every solution did as its option says; 1 otherwise; 2 on bad\n"
    "input or usage, where no solution is judged.\n";

static check_plan plan{{}, {}, {}, {0, 0, 0, 8LL << 20}, nullptr};
constexpr double DEFAULT_TIME_LIMIT = 3;  // seconds, where neither --time-limit nor a package gives one

// The time limit: seconds of processor time, and a second more of the clock
// (DOMjudge's overshoot), for solutions that sleep or wait.
static void set_time_limit(double seconds)
{
    plan.limit.cpu = seconds;
    plan.limit.wall = seconds + 1;
}
static bool limit_given;  // by --time-limit
#ifdef _WIN32
static bool windows_draws = true;  // a range's runs are raycases.exe's
#else
static bool windows_draws = false;
#endif
static size_t jobs;

// The options that give a solution, in the order of the roles; their values
// are commands. OPTIONS, the table of every option, starts with them.
static constexpr const char *role_options[] = {"--right",          "--wrong",    "--time-limit-exceeded",
                                               "--run-time-error", "--rejected", nullptr};

[[noreturn]] void fail(const char *message)
{
    runner_close();
    report_erase_progress();
    (void)std::fflush(stdout);
    (void)print(stderr, "raycases-check: %s\n", message);
    std::exit(2);
}

// ---- The places and their cases, all read and checked before anything runs.

// The bytes of case c into buffer (room bytes, at least CASE_MAX and the
// case's size): drawn again from its run's second, or read again from its
// file, where they must be the bytes that were checked; returns their size.
static size_t case_text(size_t c, char *buffer, size_t room)
{
    const test_case &tc = plan.cases.items[c];
    const row &r = plan.rows.items[tc.row];
    size_t size = 0;
    if (r.run && r.second >= 0) {
        generator g{};
        seed_generator(g, static_cast<unsigned>(r.second), r.windows);
        for (int i = 0; i < tc.index; i++) size = draw_case(g, buffer, nullptr);
        return size;
    }
    size = read_small(case_path(plan, c), buffer, room, "the case that was checked");
    if (size != tc.size || case_hash(buffer, size) != tc.hash)
        failf("%s changed while the check ran: the check stops (check it again)", case_path(plan, c));
    return size;
}

static void read_run_place(const char *dir, void *context)
{
    static run_file run;
    read_run(dir, *static_cast<bool *>(context), run);
    push(plan.rows, row{copy_text(dir), true, run.windows, run.second});
    for (int i = 0; i < 5; i++) {
        const case_file &c = run.cases[i];
        push(plan.cases, test_case{plan.rows.size - 1, c.size, case_hash(c.text, c.size), c.answer,
                                   static_cast<unsigned char>(i + 1), false});
    }
}

static bool ends_with(const char *text, const char *end)
{
    size_t length = std::strlen(text);
    size_t end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

// The answer file at path of a package's case: it must hold answer as
// one token, as a judge's checker reads it.
static void read_token_answer(const char *path, int answer)
{
    char text[64];
    size_t size = read_small(path, text, sizeof text, "an answer file");
    matcher m{};
    matcher_start(m, answer);
    matcher_feed(m, text, size);
    if (!matcher_ok(m)) {
        char printed[4 * OUTPUT_KEPT + 8];
        printed_text(m, printed, sizeof printed);
        failf("%s holds \"%s\", but the answer of its input file is %d: not that case's answer", path,
              printed, answer);
    }
}

// A directory of an export as it is read: where it is, its kind (ans:
// kattis; out: plain) and how many cases were found in it.
struct cases_dir {
    const char *dir;
    bool kattis;
    size_t found;
};

// One name of a cases_dir, in the order of the names: an NN.in with its
// NN.EXT is a case, an NN.EXT must have its NN.in, and any other name is
// left alone.
static void read_dir_entry(const char *name, void *context)
{
    cases_dir &d = *static_cast<cases_dir *>(context);
    const char *answer_ext = d.kattis ? ".ans" : ".out";
    char path[PATH];
    char answer[PATH];
    size_t length = std::strlen(name);
    bool input = ends_with(name, ".in");
    if (!input && !ends_with(name, answer_ext)) return;
    int stem = static_cast<int>(length - (input ? 3 : 4));
    join_path(path, sizeof path, "%s" SEP "%.*s%s", d.dir, stem, name, input ? answer_ext : ".in");
    if (!exists(path))
        failf("%s" SEP "%s has no %s: %s is missing", d.dir, name, input ? "answer file" : "input file",
              path);
    if (!input) return;
    join_path(path, sizeof path, "%s" SEP "%s", d.dir, name);
    join_path(answer, sizeof answer, "%s" SEP "%.*s%s", d.dir, stem, name, answer_ext);
    refuse_line_breaks(path);
    any_case c{};
    read_any_case(path, true, c);
    // A package's answer file is read as judges read it, one token; a
    // plain export's is the run's own file, byte for byte.
    if (c.setter || d.kattis)
        read_token_answer(answer, c.answer);
    else
        read_answer(answer, c.answer, false);
    push(plan.rows, row{copy_text(path), false, false, -1});
    push(plan.cases, test_case{plan.rows.size - 1, c.size, case_hash(c.text, c.size), c.answer, 0, c.setter});
    std::free(c.text);
    d.found++;
}

// The NN.in and NN.EXT files of one directory of an export, each case read
// as its name comes (a copy of every name first would be the check's
// largest part on a large export); returns how many cases it holds.
static size_t read_cases_dir(const char *dir, bool kattis)
{
    cases_dir d{dir, kattis, 0};
    list_directory(dir, read_dir_entry, &d);
    return d.found;
}

// An export: a kattis package's data/sample and data/secret (or a
// data/secret itself), or a plain export's directory.
static void read_export(const char *place, bool kattis)
{
    char dir[PATH];
    size_t found = 0;
    join_path(dir, sizeof dir, "%s" SEP "data", place);
    if (kattis && is_directory(dir)) {
        for (const char *below : {"sample", "secret"}) {
            join_path(dir, sizeof dir, "%s" SEP "data" SEP "%s", place, below);
            if (is_directory(dir)) found += read_cases_dir(dir, true);
        }
    } else {
        found = read_cases_dir(place, kattis);
    }
    if (found == 0) failf("%s holds no case", place);
}

constexpr long long RANGE_MAX = 1000000;  // seconds in one range

// The place FROM..TO, where it is one: the runs of the seconds FROM to TO,
// each drawn in memory as the run of its second is, and named by it.
static bool read_range(const char *place)
{
    const char *dots = std::strstr(place, "..");
    if (dots == nullptr) return false;
    long long from = run_second(place, static_cast<size_t>(dots - place));
    long long to = run_second(dots + 2, std::strlen(dots + 2));
    if (from < 0 || to < 0) return false;
    if (from > to) failf("%s: its first second is after its last", place);
    // Each run costs about 200 bytes of memory: a range stays within a few hundred MiB.
    if (to - from >= RANGE_MAX)
        failf("%s: a range holds at most %lld seconds (check a longer one in parts)", place, RANGE_MAX);
    static char text[CASE_MAX];
    for (long long second = from; second <= to; second++) {
        char name[24];
        (void)std::snprintf(name, sizeof name, "%lld", second);
        push(plan.rows, row{copy_text(name), true, windows_draws, second});
        generator g{};
        seed_generator(g, static_cast<unsigned>(second), windows_draws);
        for (int i = 1; i <= 5; i++) {
            int answer = 0;
            size_t size = draw_case(g, text, &answer);
            push(plan.cases, test_case{plan.rows.size - 1, size, case_hash(text, size), answer,
                                       static_cast<unsigned char>(i), false});
        }
        if ((second - from) % 1000 == 999)
            report_drawing(static_cast<size_t>(second - from + 1), static_cast<size_t>(to - from + 1));
    }
    report_erase_progress();
    return true;
}

// The length of path's first length bytes without their last part, where
// that is name; SIZE_MAX where it is not.
static size_t without_part(const char *path, size_t length, const char *name)
{
    size_t n = std::strlen(name);
    if (length < n || std::strncmp(path + length - n, name, n) != 0) return SIZE_MAX;
    if (length == n) return 0;
    return separator(path[length - n - 1]) ? length - n - 1 : SIZE_MAX;
}

// Where --time-limit gave none, the time limit of the kattis package that
// place is (or whose data/secret or data/sample it is), where it gives one;
// fails where two packages give two.
static void take_package_limit(const char *place)
{
    if (limit_given) return;
    static char from[PATH];
    char other[PATH];
    char dir[PATH];
    size_t length = std::strlen(place);
    size_t data = SIZE_MAX;
    for (const char *below : {"secret", "sample"}) {
        size_t up = without_part(place, length, below);
        if (up != SIZE_MAX && data == SIZE_MAX) data = without_part(place, up, "data");
    }
    if (data == SIZE_MAX) data = length;
    if (data == 0)
        join_path(dir, sizeof dir, ".");  // data/secret itself: the package is the current directory
    else
        join_path(dir, sizeof dir, "%.*s", static_cast<int>(data), place);
    double seconds = package_time_limit(dir, other, sizeof other);
    if (seconds <= 0) return;
    if (plan.limit_from != nullptr && seconds != plan.limit.cpu)
        failf("%s gives the time limit %.10g s, and %s gives %.10g s: give --time-limit", from,
              plan.limit.cpu, other, seconds);
    if (plan.limit_from != nullptr) return;
    std::memcpy(from, other, sizeof from);
    set_time_limit(seconds);
    plan.limit_from = from;
}

// The word of a solution's command that an argument may be, where the
// solution was given without quotes: --right python3 right.py.
static const char *solution_before(char **argv, int k)
{
    if (k < 2) return nullptr;
    const char *option = argv[k - 2];
    for (size_t r = 0; role_options[r] != nullptr; r++)
        if (std::strcmp(option, role_options[r]) == 0) return argv[k - 1];
    return nullptr;
}

static void read_place(char *arg, const char *word_of, bool answers_only)
{
    path_argument(arg);
    size_t length = trimmed(arg);  // PLACE/ names PLACE
    if (length > ARGUMENT_PATH) failf("the name %.64s... is too long", arg);
    char place[PATH];
    join_path(place, sizeof place, "%.*s", static_cast<int>(length), arg);
    refuse_line_breaks(place);
    if (!exists(place) && read_range(place)) return;
    if (!is_directory(place)) {
        bool there = exists(place);
        size_t name = std::strlen(place);
        if (there && name > 3 && std::strcmp(place + name - 3, ".in") == 0)
            failf("%s is a case's file, not a place: give the directory that holds it (a run, a batch or an "
                  "export)",
                  place);
        const char *what = there ? "not a directory" : "missing";
        // A command that names no file of its own (python3, java) wants one: the
        // place may be that word. A place after ./sol is one that is missing.
        if (word_of != nullptr && std::strpbrk(word_of, SEP "/") == nullptr)
            failf(
                "%s is %s: is it a word of the solution '%s'? Give a command with arguments as one argument, "
                "in quotes: " QUOTE "%s %s" QUOTE,
                place, what, word_of, word_of, place);
        failf("%s is %s", place, what);
    }
    switch (place_of(place)) {
    case RUN_PLACE:
        read_run_place(place, &answers_only);
        break;
    case BATCH_PLACE:
        list_batch(place, read_run_place, &answers_only);
        break;
    case KATTIS_PLACE:
        take_package_limit(place);
        read_export(place, true);
        break;
    case PLAIN_PLACE:
        read_export(place, false);
        break;
    case NO_PLACE:
        failf(
            "%s holds no case: it is neither a run (.1.in to .5.out), a batch of runs, nor a kattis or plain "
            "export",
            place);
    }
}

// Whether cases c and d hold the same points, whatever their line ends.
// Whether cases c and d are the same.
static bool same_case(size_t c, size_t d, void * /*context*/)
{
    size_t a_room = std::max(size_t{CASE_MAX}, plan.cases.items[c].size + 1);
    size_t b_room = std::max(size_t{CASE_MAX}, plan.cases.items[d].size + 1);
    auto *a = static_cast<char *>(std::malloc(a_room));
    auto *b = static_cast<char *>(std::malloc(b_room));
    if (a == nullptr || b == nullptr) fail(error_text(ENOMEM));
    size_t a_size = case_text(c, a, a_room);
    size_t b_size = case_text(d, b, b_room);
    bool same = same_case_text(a, a_size, b, b_size);
    std::free(a);
    std::free(b);
    return same;
}

// Fails where two cases are the same: a place given twice (a run and an
// export of it), or batches that overlap; names the first such pair.
static void refuse_repeats()
{
    list<case_key> keys{};
    for (size_t c = 0; c < plan.cases.size; c++) push(keys, case_key{plan.cases.items[c].hash, c});
    repeat r = find_repeat(keys.items, keys.size, same_case, nullptr);
    release(keys);
    if (r.found)
        failf("%s and %s are the same case: a place given twice (a run and its export?), or batches that "
              "overlap",
              case_path(plan, r.earlier), case_path(plan, r.later));
}

// ---- Running the solutions: a task is solution s on case c. The first
// case of every solution goes first, so that one that cannot be started is
// found before any other runs.

struct task {
    size_t s;
    size_t c;
};
static list<task> tasks;

struct slot {
    size_t task;
    matcher output;
    char *text;  // the case that runs, CASE_MAX bytes or the largest case's
    size_t room;
};
static list<slot> slots;

static size_t next_task;  // the first task not yet started

// A run over the clock's limit within its processor time (judge.h) waits,
// with its first measures, to be judged again alone after the others. A
// solution that is over the clock's limit alone too is slow by itself: its
// other waiting runs keep their first verdict, so that a sleeper costs one
// run more, not one a case.
struct waiting_run {
    size_t task;
    measured m;
    matcher mt;
};
static list<waiting_run> waiting;
static bool alone;       // the waiting runs are being judged again
static list<bool> slow;  // of each solution: over the clock's limit alone too

// Starts the next task on the free slot k.
static void start(size_t k)
{
    const task &tk = tasks.items[next_task];
    slot &sl = slots.items[k];
    sl.task = next_task++;
    matcher_start(sl.output, plan.cases.items[tk.c].answer);
    size_t size = case_text(tk.c, sl.text, sl.room);
    runner_start(k, plan.solutions.items[tk.s].command, sl.text, size);
}

static void output(void * /*context*/, size_t k, const char *bytes, size_t size)
{
    matcher_feed(slots.items[k].output, bytes, size);
}

// Fails saying that command cannot be started, and why; where its program
// is named without a directory and is there in the current one (where the
// shell does not look for it), says how to name it.
[[noreturn]] static void start_failed(const char *command, const char *why)
{
    char program[PATH];
    size_t length = std::strcspn(command, " \t");
    join_path(program, sizeof program, "%.*s", static_cast<int>(length), command);
    if (std::strpbrk(program, SEP "/\"'") == nullptr && exists(program) && !is_directory(program))
        failf("the solution '%s' cannot be started: %s (%s is in the current directory: name it ." SEP "%s)",
              command, why, program, program);
    failf("the solution '%s' cannot be started: %s", command, why);
}

static void ended(void * /*context*/, size_t k, const measured &m)
{
    const task &tk = tasks.items[slots.items[k].task];
    if (m.how == NOT_STARTED) start_failed(plan.solutions.items[tk.s].command, m.why);
    if (m.how == NOT_RUN) {
        report_not_judged(tk.s, tk.c, m.why);
        return;
    }
    const matcher &mt = slots.items[k].output;
    verdict v = judge(m, mt, plan.limit);
    if (worth_judging_alone(v, m, plan.limit)) {
        if (!alone) {
            push(waiting, waiting_run{slots.items[k].task, m, mt});
            return;
        }
        slow.items[tk.s] = true;
    }
    if (alone) report_judged_alone(v);
    if (judged_by_own_clock(m, plan.limit)) report_judged_by_own_clock(tk.s, tk.c);
    report_case(tk.s, tk.c, v, m, mt);
}

// Runs the tasks from next_task up to to.
static void run_tasks(size_t to)
{
    for (;;) {
        size_t running = 0;
        for (size_t k = 0; k < slots.size; k++) {
            if (!runner_busy(k) && next_task < to) start(k);
            running += runner_busy(k) ? 1U : 0U;
        }
        if (running == 0) return;
        runner_wait(output, ended, nullptr);
    }
}

// The waiting runs, one at a time, in the order in which they first ended.
static void judge_alone()
{
    alone = true;
    fill(slow, plan.solutions.size, false);
    for (const waiting_run &w : waiting) {
        const task &tk = tasks.items[w.task];
        if (slow.items[tk.s]) {
            report_judged_alone(NONE);
            report_case(tk.s, tk.c, TL, w.m, w.mt);
            continue;
        }
        next_task = w.task;
        run_tasks(w.task + 1);
    }
    release(waiting);
    release(slow);
}

// A check stopped while its runs go on ends its progress line and says so.
static void stopped(const char *cause)
{
    report_erase_progress();
    (void)print(stderr, "raycases-check: the check was stopped (%s): every run ended, no report\n", cause);
}

static void run_all()
{
    for (size_t s = 0; s < plan.solutions.size; s++) push(tasks, task{s, 0});
    for (size_t c = 1; c < plan.cases.size; c++)
        for (size_t s = 0; s < plan.solutions.size; s++) push(tasks, task{s, c});
    if (jobs == 0) jobs = runner_cores();
    jobs = std::min({jobs, runner_slots(), tasks.size});
    fill(slots, jobs, slot{});
    size_t room = CASE_MAX;
    for (const test_case &tc : plan.cases) room = std::max(room, tc.size + 1);  // + 1: a grown file shows
    for (slot &sl : slots) {
        sl.text = static_cast<char *>(std::malloc(room));
        if (sl.text == nullptr) fail(error_text(ENOMEM));
        sl.room = room;
    }
    runner_on_stop(stopped);
    runner_open(jobs, plan.limit);
    run_tasks(plan.solutions.size);
    run_tasks(tasks.size);
    judge_alone();
    runner_close();
}

// ---- The command line.

static size_t parse_jobs(const char *text)
{
    size_t digits = std::strspn(text, "0123456789");
    long value = digits > 0 && digits < 5 && text[digits] == '\0' ? std::strtol(text, nullptr, 10) : 0;
    if (value < 1 || value > 1024) failf("--jobs %s: not a number from 1 to 1024", text);
    return static_cast<size_t>(value);
}

struct options {
    bool answers_only;
    report_options report;
    list<char *> places;
    list<const char *> words_of;  // of each place: the solution whose word it may be
};

// OPTIONS: the five of the roles first, in the order of the roles, then these.
enum option_index {
    TIME_LIMIT = REJECTED + 1,
    MEMORY_LIMIT,
    OUTPUT_LIMIT,
    PICK_INTO,
    JOBS,
    ANSWERS_ONLY,
    LINUX,
    WINDOWS,
    PICK,
    QUIET,
    TSV,
};
static const option_spec OPTIONS[] = {
    {role_options[RIGHT], 0, "CMD"},
    {role_options[WRONG], 0, "CMD"},
    {role_options[TOO_SLOW], 0, "CMD"},
    {role_options[CRASHING], 0, "CMD"},
    {role_options[REJECTED], 0, "CMD"},
    {"--time-limit", 0, "SECONDS"},
    {"--memory-limit", 0, "MB"},
    {"--output-limit", 0, "MB"},
    {"--pick-into", 0, "FILE"},
    {"--jobs", 'j', "N"},
    {"--answers-only", 0, nullptr},
    {"--linux", 0, nullptr},
    {"--windows", 0, nullptr},
    {"--pick", 0, nullptr},
    {"--quiet", 'q', nullptr},
    {"--tsv", 0, nullptr},
    {nullptr, 0, nullptr},
};

static long long megabytes(const char *option, const char *text, double high)
{
    return static_cast<long long>(decimal_argument(option, text, 1, high, "MiB") * 1048576.0);
}

// Takes option i of OPTIONS, with its value (nullptr for a flag).
static void take_option(int i, char *value, options &opt)
{
    if (i < TIME_LIMIT) {
        push(plan.solutions, solution{value, static_cast<role>(i)});
        return;
    }
    switch (static_cast<option_index>(i)) {
    case TIME_LIMIT:
        set_time_limit(time_limit_argument(value));
        limit_given = true;
        break;
    case MEMORY_LIMIT:
        plan.limit.memory = megabytes("--memory-limit", value, 1048576);
        break;
    case OUTPUT_LIMIT:
        plan.limit.output = megabytes("--output-limit", value, 1024);
        break;
    case PICK_INTO:
        opt.report.pick_into = path_argument(value);
        break;
    case JOBS:
        jobs = parse_jobs(value);
        break;
    case ANSWERS_ONLY:
        opt.answers_only = true;
        break;
    case LINUX:
    case WINDOWS:
        windows_draws = i == WINDOWS;
        break;
    case PICK:
        opt.report.pick = true;
        break;
    case QUIET:
        opt.report.quiet = true;
        break;
    case TSV:
        opt.report.tsv = true;
        break;
    }
}

// What the options together need.
static void check_options(const options &opt)
{
    if (plan.solutions.size == 0)
        failf("no solution: give at least one --right CMD or --wrong CMD; %s", USAGE);
    if (opt.places.size == 0) failf("no PLACE: give runs', batches' directories or exports; %s", USAGE);
    if (opt.report.pick && opt.report.tsv) fail("--pick and --tsv each replace the table: give one of them");
    bool any_wrong = std::any_of(begin(plan.solutions), end(plan.solutions),
                                 [](const solution &sol) { return sol.what != RIGHT; });
    if ((opt.report.pick || opt.report.pick_into != nullptr) && !any_wrong)
        fail("--pick picks runs that catch solutions that are not right: give at least one --wrong CMD");
    for (const solution &sol : plan.solutions) {
        if (sol.command[0] == '\0') fail("a solution's command is empty");
        refuse_line_breaks(sol.command);
    }
}

// A place argument, or a place that its @FILE lists: for add_place.
struct place_argument {
    options &opt;
    const char *word_of;  // the solution whose word the argument may be
};

static void add_place(char *place, void *context)
{
    const auto &arg = *static_cast<place_argument *>(context);
    push(arg.opt.places, place);
    push(arg.opt.words_of, arg.word_of);
}

static void parse(int argc, char **argv, options &opt)
{
    command_line cl{argc, argv, OPTIONS, USAGE, HELP, "raycases-check " RAYCASES_VERSION "\n", 1, false};
    char *value = nullptr;
    for (int i = next_argument(cl, value); i != NO_MORE; i = next_argument(cl, value)) {
        if (i != OPERAND) {
            take_option(i, value, opt);
            continue;
        }
        place_argument given{opt, value[0] == '@' ? nullptr : solution_before(argv, cl.next - 1)};
        each_place(value, add_place, &given);
    }
    check_options(opt);
}

int main(int argc, char **argv)
{
    argv = utf8_arguments(argc, argv, role_options);
    options opt{};
    set_time_limit(DEFAULT_TIME_LIMIT);
    parse(argc, argv, opt);
    // Opened and emptied at once, so that a check that fails leaves none of
    // an earlier one's picks, and the picks go into this file whatever a
    // solution puts in its place.
    if (opt.report.pick_into != nullptr)
        opt.report.pick_file = create_regular(opt.report.pick_into, "a file for the picked runs");
    for (size_t p = 0; p < opt.places.size; p++)
        read_place(opt.places.items[p], opt.words_of.items[p], opt.answers_only);
    release(opt.places);
    release(opt.words_of);
    refuse_repeats();
    report_open(plan, opt.report);
    run_all();
    return report_close();
}
