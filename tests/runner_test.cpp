// The POSIX runner against hostile solutions: each one is run through
// runner.h and what the runner reports is checked against what the solution
// does, as a shell or the kernel would tell it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "runner/runner.h"

// What the runner calls where it cannot go on (out of memory).
void fail(const char *message)
{
    (void)std::fprintf(stderr, "%s: %s\n", "runner_test", message);
    runner_close();
    std::exit(2);
}

namespace {

// A case with three points on one ray from the observer at (0, 0), and one
// elsewhere: the right answer is 3.
const char CASE[] = "0 0 4\n1 1\n2 2\n3 3\n-1 0\n";

// What one slot's run gave.
struct result {
    measured m;
    bool done;
    char head[256];    // the first bytes of the output
    char tail[16];     // the last ones
    long long total;   // bytes handed over
    long long spaces;  // of them, spaces
};

result results[16];

void on_output(void * /*context*/, size_t slot, const char *bytes, size_t size)
{
    result &r = results[slot];
    for (size_t k = 0; k < size; k++) {
        if (r.total < static_cast<long long>(sizeof r.head) - 1) r.head[r.total] = bytes[k];
        if (bytes[k] == ' ') r.spaces++;
        std::memmove(r.tail, r.tail + 1, sizeof r.tail - 2);
        r.tail[sizeof r.tail - 2] = bytes[k];
        r.total++;
    }
}

void on_end(void * /*context*/, size_t slot, const measured &m)
{
    results[slot].m = m;
    results[slot].done = true;
}

limits plain()
{
    return limits{10, 20, 0, 1 << 20};
}

// Runs command on input in slot 0 of a runner that is open, until its end.
const result &run_in_slot(const char *command, const char *input = "")
{
    results[0] = result{};
    runner_start(0, command, input, std::strlen(input));
    while (!results[0].done) runner_wait(on_output, on_end, nullptr);
    EXPECT_FALSE(runner_busy(0));
    return results[0];
}

// Runs command on input alone in slot 0, from runner_open to runner_close.
const result &run_one(const char *command, const char *input = CASE, limits lim = plain())
{
    runner_open(1, lim);
    const result &r = run_in_slot(command, input);
    runner_close();
    return r;
}

// The last n bytes of the output.
const char *tail_of(const result &r, size_t n)
{
    return r.tail + sizeof r.tail - 1 - n;
}

bool gone(long pid)
{
    for (int k = 0; k < 200; k++) {  // up to 10 s
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        usleep(50000);
    }
    return false;
}

struct hostile {
    const char *name;
    const char *command;
    ending how;
    long long status;
    const char *output;  // exactly, where not nullptr
};

const hostile TABLE[] = {
    {"Right", SOLUTION_RIGHT, EXITED, 0, "3\n"},
    {"Crash", SOLUTION_CRASH, SIGNALED, SIGABRT, "3\n"},
    {"Exit3", "exit 3", EXITED, 3, ""},
    {"ShellExit3", "true; exit 3", EXITED, 3, ""},
    {"Killed", "kill -KILL $$", SIGNALED, SIGKILL, ""},
    // The runner blocks SIGTERM in the checker: the solution gets it anyway.
    {"TermWithCheckersMask", "kill -TERM $$; echo 2", SIGNALED, SIGTERM, ""},
    {"InputBytes", "cat", EXITED, 0, CASE},
    {"QuotedWords", "/usr/bin/printf '%s|' 'a b' \"c d\" e'f'g ''", EXITED, 0, "a b|c d|efg||"},
    {"ShellQuotes", "echo \"$((1+2))\" '$HOME'", EXITED, 0, "3 $HOME\n"},
    {"Assignment", "X=4 sh -c 'echo $X'", EXITED, 0, "4\n"},
    // A solution's own 127 is its exit status, whoever prints what.
    {"Own127", "exit 127", EXITED, 127, ""},
    {"Own127WithMessage", "echo oops >&2; exit 127", EXITED, 127, ""},
    {"Direct127FromSh", "sh -c 'echo sh: not mine >&2; exit 127'", EXITED, 127, ""},
    {"Direct126", "sh -c 'exit 126'", EXITED, 126, ""},
    // Standard error flooded, standard input never read.
    {"ErrorFlood", "head -c 10000000 /dev/zero >&2; echo 5", EXITED, 0, "5\n"},
    {"InputUnread", "true", EXITED, 0, ""},
};

// A row as GoogleTest's messages name it.
void PrintTo(const hostile &h, std::ostream *os)
{
    *os << h.name << ": " << h.command;
}

class Hostile : public testing::TestWithParam<hostile> {};

TEST_P(Hostile, EndsAsItDid)
{
    const hostile &h = GetParam();
    const result &r = run_one(h.command);
    EXPECT_EQ(r.m.how, h.how) << h.command << ": " << r.m.why;
    EXPECT_EQ(r.m.status, h.status) << h.command;
    if (h.output != nullptr) {
        EXPECT_STREQ(r.head, h.output) << h.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, Hostile, testing::ValuesIn(TABLE),
                         [](const testing::TestParamInfo<hostile> &param) { return param.param.name; });

TEST(Runner, InputBeyondAPipeIsAllGiven)
{
    static char big[300000];
    for (size_t k = 0; k + 1 < sizeof big; k++) big[k] = k % 61 == 60 ? '\n' : 'x';
    const result &r = run_one("wc -c", big);
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_EQ(std::strtol(r.head, nullptr, 10), static_cast<long>(sizeof big - 1));
    const result &ignored = run_one("true", big);  // and one that reads none of it
    EXPECT_EQ(ignored.m.how, EXITED);
}

TEST(Runner, StandardInputIsNoFile)
{
    const result &r = run_one("readlink /proc/self/fd/0");
    EXPECT_EQ(std::strncmp(r.head, "pipe:", 5), 0) << r.head;
    const result &spoiler = run_one("sh -c 'echo 9 > /proc/self/fd/0; cat'", "");
    EXPECT_EQ(spoiler.m.how, EXITED);
    EXPECT_STREQ(run_one("cat").head, CASE);
}

TEST(Runner, NotStarted)
{
    const char *missing[] = {"./no-such-solution",       "no-such-solution-anywhere 1 2",
                             "cd /; ./no-such-solution", "echo 'no end",
                             "sh -c \"echo 1",           "/etc/passwd",
                             SOLUTION_NEEDS_GONE};
    for (const char *command : missing) {
        const result &r = run_one(command);
        EXPECT_EQ(r.m.how, NOT_STARTED) << command;
        EXPECT_NE(r.m.why[0], '\0') << command;
    }
    EXPECT_EQ(std::strncmp(run_one("cd /; ./no-such-solution").m.why, "sh: ", 4), 0);
    EXPECT_EQ(run_one("cd /; /etc/passwd").m.how, NOT_STARTED);  // the shell's 126
    // The shell's message is the run's own: the next run on the slot has its own.
    runner_open(1, plain());
    for (const char *command : {"cd /; ./no-such-solution", "exit 127"}) (void)run_in_slot(command);
    runner_close();
    EXPECT_EQ(results[0].m.how, EXITED);
    char path[] = "/tmp/runner_test.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "#!/bin/sh\necho 1\n", 17), 17);
    ASSERT_EQ(close(fd), 0);
    const result &r = run_one(path);
    EXPECT_EQ(r.m.how, NOT_STARTED);
    EXPECT_NE(std::strstr(r.m.why, std::strerror(EACCES)), nullptr) << r.m.why;
    ASSERT_EQ(chmod(path, 0700), 0);
    EXPECT_STREQ(run_one(path).head, "1\n");
    (void)unlink(path);
}

// The start of a run's standard error, three lines at most, is kept for the report.
TEST(Runner, StandardErrorIsKept)
{
    const result &r = run_one("sh -c 'printf \"a\\nb\\nc\\nd\\n\" >&2; exit 1'");
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_EQ(std::string(r.m.errors, r.m.errors_size), "a\nb\nc\n");
    EXPECT_EQ(run_one("true").m.errors_size, 0U);
}

int wait_driver(pid_t driver);

// A start that the system refuses for now (no process to spare) is tried
// again until it goes: as an unprivileged user under RLIMIT_NPROC, with a
// process of the user's that holds the last place and ends a little later.
TEST(Runner, StartIsTriedAgainWhileTheSystemHasNoProcess)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to start processes as another user";
    // A user of this test's own, whose processes no other test counts.
    const auto user = static_cast<uid_t>(200000 + getpid() % 100000);
    pid_t driver = fork();
    if (driver == 0) {
        if (setgid(user) != 0 || setuid(user) != 0) _exit(3);
        pid_t holder = fork();  // the user's second process
        if (holder == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
            (void)pause();
            _exit(0);
        }
        // The driver, the holder, the keeper and the monitor: no room for the run.
        rlimit four{4, 4};
        if (setrlimit(RLIMIT_NPROC, &four) != 0) _exit(3);
        results[0] = result{};
        runner_open(1, plain());
        runner_start(0, "/bin/echo 3", "", 0);
        usleep(300000);
        (void)kill(holder, SIGKILL);
        (void)waitpid(holder, nullptr, 0);
        while (!results[0].done) runner_wait(on_output, on_end, nullptr);
        runner_close();
        _exit(results[0].m.how == EXITED && std::strcmp(results[0].head, "3\n") == 0 ? 0 : 1);
    }
    int status = wait_driver(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run did not start once it could";
}

// Stopped at its clock limit: it never gets to print.
TEST(Runner, SleeperIsOverTime)
{
    limits lim = plain();
    lim.wall = 2;
    const result &r = run_one("sleep 3; echo 2", CASE, lim);
    EXPECT_EQ(r.m.how, OVER_TIME);
    EXPECT_GE(r.m.wall, 2);
    EXPECT_EQ(r.total, 0);
}

// A run that ends on its own after its limit, before the checker looks.
TEST(Runner, LateEndIsOverTime)
{
    limits lim = plain();
    lim.wall = 0.5;
    results[0] = result{};
    runner_open(1, lim);
    runner_start(0, "sleep 1; echo 3", CASE, 0);
    sleep(3);
    while (!results[0].done) runner_wait(on_output, on_end, nullptr);
    runner_close();
    EXPECT_EQ(results[0].m.how, OVER_TIME);
}

TEST(Runner, SpinnerIsOverTime)
{
    limits lim = plain();
    lim.cpu = 1;
    lim.wall = 60;
    const result &r = run_one(SOLUTION_LOOP, CASE, lim);
    EXPECT_EQ(r.m.how, OVER_TIME);
    EXPECT_GE(r.m.cpu, 1);
    EXPECT_LT(r.m.wall, 30);  // by its processor time, long before the clock's limit
}

// A run that other work starves of a processor is held to its own time: a
// spinner on the same processor takes half of it.
TEST(Runner, StarvedRunIsHeldToItsOwnTime)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    size_t core = 0;
    while (!CPU_ISSET(core, &mine)) core++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    pid_t spinner = fork();
    if (spinner == 0) {
        (void)sched_setaffinity(0, sizeof one, &one);
        (void)setsid();  // a scheduling group of its own, as the run has
        for (volatile unsigned spins = 0;; spins = spins + 1) {
        }
    }
    ASSERT_GT(spinner, 0);
    char command[512];
    (void)std::snprintf(command, sizeof command, "taskset -c %zu %s", core, SOLUTION_HALF_SECOND);
    limits lim = plain();
    lim.wall = 0.8;
    const result &r = run_one(command, CASE, lim);
    (void)kill(spinner, SIGKILL);
    (void)waitpid(spinner, nullptr, 0);
    EXPECT_EQ(r.m.how, EXITED) << "wall " << r.m.wall << ", waited " << r.m.waited;
    EXPECT_STREQ(r.head, "3\n");
    EXPECT_GT(r.m.waited, 0.1);
}

TEST(Runner, Measures)
{
    const result &r = run_one("sleep 1");
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_GE(r.m.wall, 1);
    EXPECT_LT(r.m.cpu, 0.9);
    EXPECT_GT(r.m.memory, 0);
    const result &spin = run_one("timeout 1 sh -c 'while :; do :; done'");
    EXPECT_GT(spin.m.cpu, 0.3);  // the shell's processor time, its child's
}

// A process that the run leaves behind is stopped when the run ends, and
// the processor time that it used until then is the run's: here a spinner
// that has used 0.3 s when the run's own process exits.
TEST(Runner, LeftBehindProcessTimeCounts)
{
    const result &r = run_one("python3 -c \"import os, subprocess, time\n"
                              "spinner = subprocess.Popen(['sh', '-c', 'while :; do :; done'])\n"
                              "ticks = os.sysconf('SC_CLK_TCK')\n"
                              "def used():\n"
                              "    with open(f'/proc/{spinner.pid}/stat') as f:\n"
                              "        fields = f.read().rsplit(')', 1)[1].split()\n"
                              "    return (int(fields[11]) + int(fields[12])) / ticks\n"
                              "while used() < 0.3:\n"
                              "    time.sleep(0.01)\n"
                              "os._exit(0)\"");
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_GE(r.m.cpu, 0.3);
}

// So does the time of one that ends on its own while the run goes on,
// after its parent: here a spinner of 0.3 s whose parent exits at once.
TEST(Runner, OrphanThatEndsFirstCounts)
{
    const result &r = run_one("python3 -c \"import os, time\n"
                              "r, w = os.pipe()\n"
                              "if os.fork() == 0:\n"
                              "    if os.fork() == 0:\n"
                              "        os.write(w, b'%d' % os.getpid())\n"
                              "        while sum(os.times()[:2]) < 0.3: pass\n"
                              "        os._exit(0)\n"
                              "    os._exit(0)\n"
                              "os.wait()\n"
                              "os.close(w)\n"
                              "spinner = int(os.read(r, 16))\n"
                              "while os.path.exists(f'/proc/{spinner}'):\n"
                              "    time.sleep(0.01)\n"
                              "os._exit(0)\"");
    EXPECT_EQ(r.m.how, EXITED) << r.m.why;
    EXPECT_GE(r.m.cpu, 0.3);
}

TEST(Runner, FloodIsOverOutput)
{
    const char *floods[] = {"yes", "head -c 1G /dev/zero", SOLUTION_FLOOD};
    for (const char *command : floods) {
        const result &r = run_one(command);
        EXPECT_EQ(r.m.how, OVER_OUTPUT) << command;
        EXPECT_EQ(r.total, 1 << 20) << command;
    }
    limits lim = plain();
    lim.output = 1000;
    EXPECT_EQ(run_one("head -c 1000 /dev/zero", CASE, lim).m.how, EXITED);
    EXPECT_EQ(results[0].total, 1000);
    lim.output = 999;
    EXPECT_EQ(run_one("head -c 1000 /dev/zero", CASE, lim).m.how, OVER_OUTPUT);
    EXPECT_EQ(results[0].total, 999);
}

TEST(Runner, SpacesBeforeTheAnswerAreAllHanded)
{
    const result &r = run_one(SOLUTION_SPACES);
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_EQ(r.total, 70002);
    EXPECT_EQ(r.spaces, 70000);
    EXPECT_STREQ(tail_of(r, 3), " 3\n");
}

// The memory limit holds what a run uses, not what it reserves: a hog is
// stopped, the rest end as they do, a failure near the limit included.
TEST(Runner, MemoryLimitHoldsWhatIsUsed)
{
    limits lim = plain();
    lim.memory = 256LL << 20;
    // The hog itself, and the hog as a shell's child: the memory of the run's
    // descendants counts too.
    for (const std::string &command : {std::string(SOLUTION_HOG), std::string(SOLUTION_HOG) + "; :"}) {
        const result &hog = run_one(command.c_str(), CASE, lim);
        EXPECT_EQ(hog.m.how, OVER_MEMORY) << command;
        EXPECT_GT(hog.m.memory, lim.memory) << command;
        EXPECT_EQ(hog.total, 0) << command;  // stopped before its answer
    }
    struct row {
        const char *command;
        long long status;
        const char *output;
    } rows[] = {
        {SOLUTION_RIGHT, 0, "3\n"},
        {SOLUTION_RESERVE, 0, "3\n"},
        {"exit 3", 3, ""},
        {"echo 'terminate called after throwing an instance of std::bad_alloc' >&2; exit 1", 1, ""},
    };
    for (const row &r : rows) {
        const result &got = run_one(r.command, CASE, lim);
        EXPECT_EQ(got.m.how, EXITED) << r.command;
        EXPECT_EQ(got.m.status, r.status) << r.command;
        EXPECT_STREQ(got.head, r.output) << r.command;
    }
}

// A run's peak memory is its own, whatever the checker holds.
TEST(Runner, PeakMemoryIsTheRunsOwn)
{
    static char cases[size_t{300} << 20];  // the checker's cases, all of them touched
    std::memset(cases, 1, sizeof cases);
    const result &r = run_one(SOLUTION_RIGHT);
    EXPECT_EQ(r.m.how, EXITED);
    EXPECT_LT(r.m.memory, 100LL << 20);
}

// The stack may grow to the memory limit, or without end where there is none.
TEST(Runner, StackIsTheMemoryLimit)
{
    EXPECT_STREQ(run_one("sh -c 'ulimit -s'").head, "unlimited\n");
    limits lim = plain();
    lim.memory = 256LL << 20;
    EXPECT_STREQ(run_one("sh -c 'ulimit -s'", CASE, lim).head, "262144\n");
}

// A program starts in an empty directory of its own, removed after it; the
// words that name files where the checker is are handed over in full.
TEST(Runner, EachRunInADirectoryOfItsOwn)
{
    const result &r = run_one("sh -c 'pwd; ls -A | wc -l; touch scratch'");
    EXPECT_EQ(r.m.how, EXITED);
    char dir[512] = {};
    std::memcpy(dir, r.head, std::strcspn(r.head, "\n"));
    EXPECT_NE(std::strstr(dir, "/raycases-run."), nullptr) << dir;
    EXPECT_STREQ(r.head + std::strlen(dir), "\n0\n");
    struct stat status {};
    EXPECT_NE(stat(dir, &status), 0) << dir << " is left";

    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    char setter[] = "/tmp/runner_test.XXXXXX";
    ASSERT_NE(mkdtemp(setter), nullptr);
    ASSERT_EQ(chdir(setter), 0);
    int fd = open("sol", O_WRONLY | O_CREAT, 0700);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "#!/bin/sh\ncat \"${1:--}\"\n", 24), 24);
    ASSERT_EQ(close(fd), 0);
    fd = open("data", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "7\n", 2), 2);
    ASSERT_EQ(close(fd), 0);
    const result &relative = run_one("./sol data");
    EXPECT_EQ(relative.m.how, EXITED) << relative.m.why;
    EXPECT_STREQ(relative.head, "7\n");
    // A command that names one file is that program, whatever its name holds.
    for (const char *sub : {"my dir", "a&b", "x'y"}) {
        char program[64];
        (void)std::snprintf(program, sizeof program, "./%s/s^o%%l", sub);
        ASSERT_EQ(mkdir(sub, 0700), 0);
        ASSERT_EQ(link("sol", program), 0);
        const result &named = run_one(program);
        EXPECT_EQ(named.m.how, EXITED) << program << ": " << named.m.why;
        EXPECT_STREQ(named.head, CASE) << program;  // with no argument, its input
        (void)unlink(program);
        (void)rmdir(sub);
    }
    (void)unlink("sol");
    (void)unlink("data");
    ASSERT_EQ(chdir(here), 0);
    (void)rmdir(setter);
}

// What a run leaves is stopped when it ends, not only at runner_close.
TEST(Runner, NothingIsLeftBehind)
{
    char pids[] = "/tmp/runner_test.XXXXXX";
    int fd = mkstemp(pids);
    ASSERT_GE(fd, 0);
    (void)close(fd);
    char command[256];
    (void)std::snprintf(command, sizeof command,
                        "setsid sh -c 'while :; do echo 9; sleep 0.01; done' & echo $! > %s; "
                        "sleep 1000 & echo $! >> %s; sleep 0.2; echo 0",
                        pids, pids);
    runner_open(1, plain());
    EXPECT_EQ(run_in_slot(command).m.how, EXITED);
    char text[64] = {};
    std::FILE *file = std::fopen(pids, "r");
    ASSERT_NE(file, nullptr);
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, file), 0U);
    (void)std::fclose(file);
    (void)unlink(pids);
    char *end = nullptr;
    long writer = std::strtol(text, &end, 10);
    long sleeper = std::strtol(end, nullptr, 10);
    EXPECT_TRUE(writer > 0 && gone(writer));
    EXPECT_TRUE(sleeper > 0 && gone(sleeper));
    EXPECT_STREQ(run_in_slot("echo 1").head, "1\n");  // and the next run's output is its own
    runner_close();
}

// A slot's runs one after another: each is measured on its own, whatever
// the one before it used (here 0.3 s of processor time and 200 MiB).
TEST(Runner, EachRunOfASlotIsMeasuredAlone)
{
    runner_open(1, plain());
    const result &big = run_in_slot("python3 -c \"import os\n"
                                    "b = b'x' * (200 << 20)\n"
                                    "while sum(os.times()[:2]) < 0.3: pass\"");
    EXPECT_EQ(big.m.how, EXITED) << big.m.why;
    EXPECT_GE(big.m.cpu, 0.3);
    EXPECT_GT(big.m.memory, 200LL << 20);
    const result &small = run_in_slot("true");
    EXPECT_EQ(small.m.how, EXITED);
    EXPECT_LT(small.m.cpu, 0.1);
    EXPECT_LT(small.m.memory, 50LL << 20);
    runner_close();
}

// A slot's runs one after another: each starts in an empty directory of its
// own, the one before it is gone by then, and none is left at the end.
TEST(Runner, EachRunOfASlotInAnEmptyDirectoryOfItsOwn)
{
    char tmp[] = "/tmp/runner_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const char *was = std::getenv("TMPDIR");
    std::string saved = was != nullptr ? was : "";
    ASSERT_EQ(setenv("TMPDIR", tmp, 1), 0);
    runner_open(1, plain());
    // Its directory, how many entries it holds, and how many TMPDIR holds.
    const char *command = "sh -c 'pwd; ls -A | wc -l; ls \"$TMPDIR\" | wc -l; touch scratch'";
    std::string first = run_in_slot(command).head;
    (void)run_in_slot("echo \"$HOME\"");  // by the shell, where the checker is
    std::string second = run_in_slot(command).head;
    runner_close();
    if (was != nullptr)
        (void)setenv("TMPDIR", saved.c_str(), 1);
    else
        (void)unsetenv("TMPDIR");
    std::string dir = first.substr(0, first.find('\n'));
    EXPECT_EQ(dir.rfind(std::string(tmp) + "/raycases-run.", 0), 0U) << first;
    EXPECT_EQ(first.substr(dir.size()), "\n0\n1\n");
    EXPECT_NE(second.substr(0, second.find('\n')), dir);
    EXPECT_EQ(second.substr(second.find('\n')), "\n0\n1\n");
    EXPECT_EQ(rmdir(tmp), 0) << tmp << " is not empty";
}

// The processes that a process started: the lines of its children file.
std::string children_of(pid_t pid)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/children", static_cast<long>(pid),
                        static_cast<long>(pid));
    std::string text;
    if (std::FILE *file = std::fopen(path, "r")) {
        char part[256];
        size_t n = 0;
        while ((n = std::fread(part, 1, sizeof part, file)) > 0) text.append(part, n);
        (void)std::fclose(file);
    }
    return text;
}

// The one-letter state of a process in /proc, or '\0' where it is gone.
char state_of(pid_t pid)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) return '\0';
    char text[512] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    (void)std::fclose(file);
    const char *end = std::strrchr(text, ')');
    return n > 0 && end != nullptr && end[1] == ' ' ? end[2] : '\0';
}

// A slot whose monitor is gone between two runs gets another: the next run
// goes as any other.
TEST(Runner, AMonitorThatIsGoneIsReplaced)
{
    ASSERT_EQ(children_of(getpid()), "") << "a process of an earlier test is left";
    runner_open(1, plain());
    EXPECT_STREQ(run_in_slot("echo 1").head, "1\n");
    // This process's child is the keeper, and the keeper's the slot's monitor.
    pid_t keeper = static_cast<pid_t>(std::strtol(children_of(getpid()).c_str(), nullptr, 10));
    ASSERT_GT(keeper, 0);
    pid_t monitor = static_cast<pid_t>(std::strtol(children_of(keeper).c_str(), nullptr, 10));
    ASSERT_GT(monitor, 0);
    ASSERT_EQ(kill(monitor, SIGKILL), 0);
    // Its end of the socket is closed once it is a zombie, or reaped.
    for (int k = 0; k < 200 && state_of(monitor) != '\0' && state_of(monitor) != 'Z'; k++) usleep(50000);
    const result &next = run_in_slot("echo 2");
    EXPECT_EQ(next.m.how, EXITED) << next.m.why;
    EXPECT_STREQ(next.head, "2\n");
    runner_close();
}

TEST(Runner, NoDescriptorAboveTwo)
{
    ASSERT_EQ(dup2(1, 40), 40);  // inherited, not close-on-exec
    const result &r = run_one("ls /proc/self/fd");
    (void)close(40);
    EXPECT_EQ(r.m.how, EXITED);
    // ls's own directory is 3.
    for (const char *p = r.head; *p != '\0'; p = std::strchr(p, '\n') + 1)
        EXPECT_LE(std::strtol(p, nullptr, 10), 3) << r.head;
}

TEST(Runner, SlotsKeepTheirOwnOutput)
{
    char inputs[12][64];
    runner_open(12, plain());
    int started = 0;
    int checked = 0;
    for (size_t k = 0; k < 12; k++) results[k] = result{};
    while (checked < 60) {
        for (size_t k = 0; k < 12; k++) {
            if (runner_busy(k)) continue;
            int n = static_cast<int>(k % 5) + 1;  // points on one ray
            if (results[k].done) {
                EXPECT_EQ(results[k].m.how, EXITED);
                EXPECT_EQ(std::strtol(results[k].head, nullptr, 10), n) << k;
                checked++;
                results[k] = result{};
            }
            if (started == 60) continue;
            int at = std::snprintf(inputs[k], sizeof inputs[k], "0 0 %d\n", n);
            for (int p = 1; p <= n; p++)
                at += std::snprintf(inputs[k] + at, sizeof inputs[k] - static_cast<size_t>(at), "%d %d\n", p,
                                    2 * p);
            runner_start(k, SOLUTION_RIGHT, inputs[k], static_cast<size_t>(at));
            started++;
        }
        if (checked < 60) runner_wait(on_output, on_end, nullptr);
    }
    runner_close();
}

// ---- Signals: a driver process runs a long solution and gets a signal.

// Passes a run's output on to the file open at context (an int); the test
// that reads it fails where this write did.
void pass_on(void *context, size_t /*slot*/, const char *bytes, size_t size)
{
    ssize_t written = write(*static_cast<int *>(context), bytes, size);
    (void)written;
}

void drive(bool ignore_hup, int report)
{
    if (ignore_hup) (void)signal(SIGHUP, SIG_IGN);
    rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    results[0] = result{};
    limits lim = plain();
    lim.wall = 60;
    runner_open(1, lim);
    // Under an ignored SIGHUP the run ends on its own; else the signal ends it.
    runner_start(0,
                 ignore_hup ? "setsid sleep 100 & echo $! $$; sleep 2; echo done"
                            : "setsid sleep 100 & echo $! $$; sleep 100",
                 "", 0);
    while (!results[0].done) runner_wait(pass_on, on_end, &report);
    _exit(results[0].m.how == EXITED && results[0].m.status == 0 ? 0 : 1);
}

// Starts a driver; returns its pid, and the pids of its solution's processes.
pid_t start_driver(bool ignore_hup, long (&pids)[2], int &report)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    pid_t driver = fork();
    if (driver == 0) {
        (void)close(ends[0]);
        drive(ignore_hup, ends[1]);
    }
    (void)close(ends[1]);
    report = ends[0];
    char line[128] = {};
    size_t size = 0;
    pollfd p{ends[0], POLLIN, 0};
    while (std::strchr(line, '\n') == nullptr && size + 1 < sizeof line && poll(&p, 1, 30000) == 1) {
        ssize_t n = read(ends[0], line + size, sizeof line - 1 - size);
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    char *end = nullptr;
    pids[0] = std::strtol(line, &end, 10);
    pids[1] = std::strtol(end, nullptr, 10);
    return driver;
}

int wait_driver(pid_t driver)
{
    int status = 0;
    for (int k = 0; k < 600; k++) {  // up to 30 s
        if (waitpid(driver, &status, WNOHANG) == driver) return status;
        usleep(50000);
    }
    (void)kill(driver, SIGKILL);
    (void)waitpid(driver, &status, 0);
    ADD_FAILURE() << "the driver did not end";
    return status;
}

class Signal : public testing::TestWithParam<int> {};

TEST_P(Signal, StopsEveryRunThenEndsByIt)
{
    long pids[2] = {};
    int report = -1;
    pid_t driver = start_driver(false, pids, report);
    ASSERT_GT(driver, 0);
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    ASSERT_EQ(kill(driver, GetParam()), 0);
    int status = wait_driver(driver);
    (void)close(report);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : -1, GetParam());
    EXPECT_TRUE(gone(pids[0]));
    EXPECT_TRUE(gone(pids[1]));
}

INSTANTIATE_TEST_SUITE_P(Runner, Signal, testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGPIPE),
                         [](const testing::TestParamInfo<int> &param) { return sigabbrev_np(param.param); });

// A SIGKILL cannot be caught: the run's own process dies with the checker.
TEST(Runner, KilledCheckerTakesItsRunsAlong)
{
    long pids[2] = {};
    int report = -1;
    pid_t driver = start_driver(false, pids, report);
    ASSERT_GT(driver, 0);
    ASSERT_GT(pids[1], 0);
    ASSERT_EQ(kill(driver, SIGKILL), 0);
    (void)wait_driver(driver);
    (void)close(report);
    EXPECT_TRUE(gone(pids[1]));
    EXPECT_TRUE(gone(pids[0]));  // setsid's too
}

// Ctrl-Z of the checker stops its runs and their clocks; fg goes on.
TEST(Runner, StoppedWithTheChecker)
{
    char done[] = "/tmp/runner_test.XXXXXX";
    int fd = mkstemp(done);
    ASSERT_GE(fd, 0);
    (void)close(fd);
    (void)unlink(done);
    char command[256];
    (void)std::snprintf(command, sizeof command, "sh -c 'echo go; sleep 2; touch %s'", done);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t driver = fork();
    if (driver == 0) {
        (void)setpgid(0, 0);  // a job of its own, as a shell makes it
        (void)close(ends[0]);
        results[0] = result{};
        limits lim = plain();
        lim.wall = 2.5;
        runner_open(1, lim);
        runner_start(0, command, "", 0);
        int out = ends[1];
        while (!results[0].done) runner_wait(pass_on, on_end, &out);
        runner_close();
        _exit(results[0].m.how == EXITED && results[0].m.status == 0 ? 0 : 1);
    }
    (void)setpgid(driver, driver);
    (void)close(ends[1]);
    char go[3] = {};
    pollfd p{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    ASSERT_EQ(read(ends[0], go, sizeof go), 3);
    ASSERT_EQ(kill(-driver, SIGTSTP), 0);
    sleep(4);
    struct stat status {};
    EXPECT_NE(stat(done, &status), 0) << "the run went on while the checker was stopped";
    ASSERT_EQ(kill(-driver, SIGCONT), 0);
    int ended = wait_driver(driver);
    (void)close(ends[0]);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0)
        << "over its limit of 2.5 s: its pause was counted";
    EXPECT_EQ(stat(done, &status), 0);
    (void)unlink(done);
}

TEST(Runner, IgnoredHangUpStaysIgnored)
{
    long pids[2] = {};
    int report = -1;
    pid_t driver = start_driver(true, pids, report);
    ASSERT_GT(driver, 0);
    ASSERT_EQ(kill(driver, SIGHUP), 0);
    int status = wait_driver(driver);
    (void)close(report);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_TRUE(gone(pids[0]));
}

}  // namespace
