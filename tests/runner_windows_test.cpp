// The Windows runner, under wine: the test solutions and the hostile ones
// of runner_windows/ (flood, hog, spinner, sleeper, a process left behind, a
// missing DLL), each run through runner.h and judged by what it measured.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/files.h"
#include "runner/runner.h"

void fail(const char *message)
{
    std::fprintf(stderr, "runner_windows_test: %s\n", message);
    runner_close();
    std::exit(2);
}

enum { ROOM = 1 << 21, SLOTS = 64 };

struct result {
    measured m;
    bool ended;
    size_t size;  // of all its output; out holds the first ROOM bytes
    char *out;
};
static result results[SLOTS];

static void on_output(void *, size_t slot, const char *bytes, size_t size)
{
    result &r = results[slot];
    if (r.out == nullptr) r.out = static_cast<char *>(std::calloc(ROOM + 1, 1));
    size_t copy = r.size >= ROOM ? 0 : size < ROOM - r.size ? size : ROOM - r.size;
    std::memcpy(r.out + r.size, bytes, copy);
    r.size += size;
}

static void on_end(void *, size_t slot, const measured &m)
{
    EXPECT_FALSE(results[slot].ended) << "slot " << slot << " ended twice";
    results[slot].m = m;
    results[slot].ended = true;
}

static void clear()
{
    for (result &r : results) {
        std::free(r.out);
        r = result{};
    }
}

// command with each '@' replaced by the tests' directory (their programs).
static void place(const char *command, char *out, size_t room)
{
    char dir[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, dir, MAX_PATH);
    while (length > 0 && dir[length - 1] != '\\') length--;
    dir[length] = '\0';
    size_t used = 0;
    for (const char *c = command; *c != '\0' && used + length + 1 < room; c++)
        if (*c == '@')
            used += static_cast<size_t>(std::snprintf(out + used, room - used, "%s", dir));
        else
            out[used++] = *c;
    out[used] = '\0';
}

// Runs the commands at once, each on its input, until all have ended.
static void run_all(const char *const *commands, const char *const *inputs, size_t n, const limits &lim)
{
    clear();
    runner_open(n, lim);
    for (size_t k = 0; k < n; k++) {
        char command[1024];
        place(commands[k], command, sizeof command);
        runner_start(k, command, inputs[k], std::strlen(inputs[k]));
    }
    for (;;) {
        bool busy = false;
        for (size_t k = 0; k < n; k++) busy = busy || runner_busy(k);
        if (!busy) break;
        runner_wait(on_output, on_end, nullptr);
    }
    runner_close();
}

// Rays: (1,0) once, (1,1) twice; the solutions print in text mode (\r\n).
static const char CASE[] = "0 0 3\n1 0\n1 1\n2 2\n";
static const limits usual{10, 30, 0, 1 << 20};

struct row {
    const char *name;
    const char *command;
    limits lim;
    ending how;
    long long status;  // -1: any
    const char *out;   // nullptr: any
};

static const row rows[] = {
    {"right", "\"@solution_right.exe\"", usual, EXITED, 0, "2\r\n"},
    {"wrong", "@solution_wrong.exe", usual, EXITED, 0, "3\r\n"},
    {"skip_last, found without .exe", "@solution_skip_last", usual, EXITED, 0, "1\r\n"},
    {"crash: msvcrt's abort", "@solution_crash.exe", usual, EXITED, 3, "2\r\n"},
    {"an access violation", "@runner_child.exe fault", usual, SIGNALED, 0xC0000005, nullptr},
    {"its own exit status", "@runner_child.exe exit 9009", usual, EXITED, 9009, ""},
    {"spinner at the processor limit", "@solution_loop.exe", {1, 60, 0, 1 << 20}, OVER_TIME, -1, ""},
    {"sleeper at the clock limit", "@runner_child.exe sleep", {10, 1, 0, 1 << 20}, OVER_TIME, -1, ""},
    {"flood", "@runner_child.exe flood", usual, OVER_OUTPUT, -1, nullptr},
    {"memory hog", "@runner_child.exe hog", {10, 60, 64 << 20, 1 << 20}, OVER_MEMORY, -1, ""},
    {"missing program", "no-such-solution-here 1", usual, NOT_STARTED, -1, ""},
    {"missing program by path", "@no-such-solution.exe", usual, NOT_STARTED, -1, ""},
    {"missing DLL", "@runner_needs_gone.exe", usual, NOT_STARTED, -1, ""},
    {"echo through cmd", "echo 2", usual, EXITED, 0, "2\r\n"},
    {"started directly", "@runner_child.exe parent", usual, EXITED, 0, "runner_windows_test.exe\r\n"},
    {"started by cmd where it has cmd syntax", "@runner_child.exe parent & rem", usual, EXITED, 0,
     "cmd.exe\r\n"},
};

class Runs : public testing::TestWithParam<row> {};

TEST_P(Runs, EndAsMeasured)
{
    const row &r = GetParam();
    const char *input = CASE;
    run_all(&r.command, &input, 1, r.lim);
    const result &got = results[0];
    ASSERT_TRUE(got.ended);
    EXPECT_EQ(got.m.how, r.how) << "status " << got.m.status << ", why: " << got.m.why;
    if (r.status >= 0) {
        EXPECT_EQ(got.m.status, r.status);
    }
    if (r.out != nullptr) {
        EXPECT_EQ(std::string(got.out == nullptr ? "" : got.out, got.size), r.out);
    }
    if (r.how == NOT_STARTED) {
        EXPECT_NE(got.m.why[0], '\0');
    }
    EXPECT_LT(got.m.wall, r.lim.wall + 10);  // stopped, not waited for
    EXPECT_GE(got.m.wall, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, Runs, testing::ValuesIn(rows), [](const testing::TestParamInfo<row> &p) {
    std::string name;
    for (const char *c = p.param.name; *c != '\0'; c++) name += std::isalnum(*c) ? *c : '_';
    return name;
});

// Which limit stopped a run shows in what was measured.
// Copies the file at from (UTF-8) to to.
static bool copy_file(const char *from, const char *to)
{
    std::FILE *in = open_file(from, "rb");
    std::FILE *out = open_file(to, "wb");
    char buffer[65536];
    size_t n = 0;
    bool copied = in != nullptr && out != nullptr;
    while (copied && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        copied = std::fwrite(buffer, 1, n, out) == n;
    if (in != nullptr) (void)std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) copied = false;
    return copied;
}

// A command that names one file is that program, spaces, & and ^ in its
// path: an .exe directly, a batch file by cmd.exe.
TEST(Runs, ACommandThatNamesOneFileIsThatProgram)
{
    char dir[1024];
    place("@Tasks a&b^c", dir, sizeof dir);  // wine names files in the locale's code page: ASCII here
    ASSERT_TRUE(make_directory(dir) == 0 || is_directory(dir));
    char right[1024];
    place("@solution_right.exe", right, sizeof right);
    char program[1200];
    (void)std::snprintf(program, sizeof program, "%s\\right one.exe", dir);
    ASSERT_TRUE(copy_file(right, program));
    char batch[1200];
    (void)std::snprintf(batch, sizeof batch, "%s\\wrong one.bat", dir);
    std::FILE *file = open_file(batch, "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("@echo 5\r\n", file), 0);
    ASSERT_EQ(std::fclose(file), 0);
    const char *input = CASE;
    struct {
        const char *command;
        const char *out;
    } named[] = {{program, "2\r\n"}, {batch, "5\r\n"}};
    for (const auto &n : named) {
        clear();
        runner_open(1, usual);
        runner_start(0, n.command, input, std::strlen(input));
        while (runner_busy(0)) runner_wait(on_output, on_end, nullptr);
        runner_close();
        EXPECT_EQ(results[0].m.how, EXITED) << n.command << ": " << results[0].m.why;
        EXPECT_EQ(std::string(results[0].out == nullptr ? "" : results[0].out, results[0].size), n.out)
            << n.command;
    }
    (void)remove_file(program);
    (void)remove_file(batch);
    (void)remove_directory(dir);
}

TEST(Limits, MeasuredPastTheLimitThatStoppedIt)
{
    const char *input = CASE;
    const char *spin = "@solution_loop.exe";
    run_all(&spin, &input, 1, limits{1, 60, 0, 1 << 20});
    EXPECT_GE(results[0].m.cpu, 1.0);
    EXPECT_LT(results[0].m.wall, 50);
    const char *sleeper = "@runner_child.exe sleep";
    run_all(&sleeper, &input, 1, limits{10, 1, 0, 1 << 20});
    EXPECT_GE(results[0].m.wall, 1.0);
    EXPECT_LT(results[0].m.cpu, 0.5);
    const char *hog = "@runner_child.exe hog";
    run_all(&hog, &input, 1, limits{10, 60, 64 << 20, 1 << 20});
    EXPECT_GE(results[0].m.memory, 32 << 20);
}

TEST(Limits, OutputCutAtTheLimit)
{
    const char *input = CASE;
    const char *flood = "@runner_child.exe flood";
    run_all(&flood, &input, 1, limits{10, 30, 0, 1000000});
    ASSERT_EQ(results[0].m.how, OVER_OUTPUT);
    ASSERT_EQ(results[0].size, 1000000U);
    EXPECT_EQ(std::strspn(results[0].out, "7"), 1000000U);
}

// The case's bytes reach it as they are, its output comes back whole, on
// every slot at once.
TEST(Slots, EveryInputToItsOwnRun)
{
    size_t n = runner_slots();
    ASSERT_GE(n, 8U);
    ASSERT_LE(n, size_t{SLOTS});
    static char inputs[SLOTS][1100];
    const char *commands[SLOTS];
    const char *texts[SLOTS];
    for (size_t k = 0; k < n; k++) {
        for (size_t b = 0; b + 1 < sizeof inputs[k]; b++)
            inputs[k][b] = static_cast<char>(1 + (b * 7 + k) % 255);
        commands[k] = "@runner_child.exe echo";
        texts[k] = inputs[k];
    }
    run_all(commands, texts, n, usual);
    for (size_t k = 0; k < n; k++) {
        ASSERT_TRUE(results[k].ended) << k;
        EXPECT_EQ(results[k].m.how, EXITED) << k;
        EXPECT_EQ(std::string(results[k].out == nullptr ? "" : results[k].out, results[k].size),
                  std::string(inputs[k]))
            << k;
    }
}

// A process that the run started is gone when the run has ended.
TEST(Processes, NoneLeftBehind)
{
    const char *input = "";
    const char *leave = "@runner_child.exe leave";
    run_all(&leave, &input, 1, usual);
    ASSERT_EQ(results[0].m.how, EXITED);
    ASSERT_NE(results[0].out, nullptr);
    DWORD id = static_cast<DWORD>(std::strtoul(results[0].out, nullptr, 10));
    ASSERT_NE(id, 0U);
    HANDLE left = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (left != nullptr) {
        EXPECT_EQ(WaitForSingleObject(left, 5000), WAIT_OBJECT_0);
        (void)CloseHandle(left);
    }
    EXPECT_LT(results[0].m.wall, 10);
}

// The start of standard error, three lines at most, is kept for the report;
// a flood of it is read and dropped, and keeps nothing waiting.
TEST(Processes, StandardErrorIsKept)
{
    const char *inputs[2] = {"", ""};
    const char *commands[2] = {"@runner_child.exe complain", "@runner_child.exe shout"};
    run_all(commands, inputs, 2, usual);
    ASSERT_EQ(results[0].m.how, EXITED);
    EXPECT_EQ(results[0].m.status, 1);
    EXPECT_EQ(std::string(results[0].m.errors, results[0].m.errors_size), "a\r\nb\r\nc\r\n");
    ASSERT_EQ(results[1].m.how, EXITED);
    EXPECT_EQ(results[1].m.status, 0);
    ASSERT_NE(results[1].out, nullptr);
    EXPECT_STREQ(results[1].out, "ok");
    EXPECT_EQ(results[1].m.errors_size, sizeof results[1].m.errors);
}

// A program started directly runs in an empty directory of its own, not in
// the checker's, and what it leaves there is removed with it.
TEST(Processes, EachDirectStartInADirectoryOfItsOwn)
{
    const char *inputs[4] = {"", "", "", ""};
    const char *litter[4] = {"@runner_child.exe litter", "@runner_child.exe litter",
                             "@runner_child.exe litter", "@runner_child.exe litter"};
    run_all(litter, inputs, 4, usual);
    char here[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, here), 0U);
    for (size_t k = 0; k < 4; k++) {
        ASSERT_EQ(results[k].m.how, EXITED) << k;
        ASSERT_EQ(results[k].m.status, 0) << k;
        const char *dir = results[k].out;
        ASSERT_NE(dir, nullptr);
        EXPECT_STRNE(dir, here);
        for (size_t j = 0; j < k; j++) EXPECT_STRNE(dir, results[j].out);
        EXPECT_EQ(GetFileAttributesA(dir), INVALID_FILE_ATTRIBUTES) << dir << " is still there";
    }
    EXPECT_EQ(GetFileAttributesA("scratch"), INVALID_FILE_ATTRIBUTES);
}

// A run's directory that an earlier checker of the same process id left
// behind is neither taken nor removed: the run gets the next free name.
TEST(Processes, ALeftoverRunDirectoryIsNotTaken)
{
    const char *input = "";
    const char *litter = "@runner_child.exe litter";
    run_all(&litter, &input, 1, usual);
    ASSERT_EQ(results[0].m.how, EXITED);
    ASSERT_NE(results[0].out, nullptr);
    std::string first = results[0].out;  // ...\raycases-run-PID-SERIAL
    size_t dash = first.rfind('-');
    ASSERT_NE(dash, std::string::npos) << first;
    std::string next = first.substr(0, dash + 1) + std::to_string(std::stoull(first.substr(dash + 1)) + 1);
    const std::string leftovers[2] = {next, next + "-1"};
    for (const std::string &dir : leftovers) {
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
        std::FILE *file = std::fopen((dir + "\\kept").c_str(), "w");
        ASSERT_NE(file, nullptr) << dir;
        ASSERT_EQ(std::fclose(file), 0);
    }
    run_all(&litter, &input, 1, usual);
    EXPECT_EQ(results[0].m.how, EXITED);
    EXPECT_EQ(results[0].m.status, 0);
    EXPECT_STREQ(results[0].out == nullptr ? "" : results[0].out, (next + "-2").c_str());
    for (const std::string &dir : leftovers) {
        EXPECT_NE(GetFileAttributesA((dir + "\\kept").c_str()), INVALID_FILE_ATTRIBUTES) << dir;
        (void)DeleteFileA((dir + "\\kept").c_str());
        (void)RemoveDirectoryA(dir.c_str());
    }
}

// The arguments as the C runtime splits them, from the wide command line:
// each line is a command line, the arguments that utf8_arguments (and
// path_argument) give, and what msvcrt's argv gives (the same for ASCII).
struct arguments {
    const char *command;
    const char *utf8;
    const char *ansi;  // nullptr: the same as utf8
};

static const arguments splits[] = {
    {"a b\tc", "[a][b][c]", nullptr},
    {"\"a b\" c", "[a b][c]", nullptr},
    {"a\\\\\\\"b", "[a\\\"b]", nullptr},          // 3 backslashes and a quote
    {"a\\\\\\\\\"b c\"", "[a\\\\b c]", nullptr},  // 4 and a quote
    {"a\\b\\\\c", "[a\\b\\\\c]", nullptr},        // backslashes alone stay
    {"\"a\"\"b\" c", "[a\"b][c]", nullptr},       // "" inside quotes
    {"\"a\"\"b c\"", "[a\"b c]", nullptr},        // and the quotes go on
    {"\"\" x", "[][x]", nullptr},
    {"\"C:\\cases\\\"", "[C:\\cases\\]", "[C:\\cases\"]"},  // a path that ends in \ as "...\"
    // and so wherever it stands, cmd's "C:\a b\" "x\" y; a command keeps the C runtime's rule
    {"\"C:\\a b\\\" \"x\\\" y", "[C:\\a b\\][x\\][y]", "[C:\\a b\" x\"][y]"},
    {"--cmd \"e \\\"a\\\" b\" \"d\\\" y", "[--cmd][e \"a\" b][d\\][y]", "[--cmd][e \"a\" b][d\" y]"},
    {"--cmd=\"e \\\"a\\\" b\"", "[--cmd=e \"a\" b]", nullptr},
    // fewer arguments than the C runtime's, and more: each read up to its own count
    {"\"a\\\" \"b c d\"", "[a\\][b c d]", "[a\" b][c][d]"},
    {"\"work\\cases\\\" \"my cases & co\\run 1\"", "[work\\cases\\][my cases & co\\run 1]",
     "[work\\cases\" my][cases][&][co\\run][1]"},
    {"\"x\\\" --wrong y", "[x\\][--wrong][y]", "[x\" --wrong y]"},
    {"\xd0\xbf\xd0\xb0\xd0\xba\xd0\xb5\xd1\x82 \"a\"\"\xd1\x8f\"",
     "[\xd0\xbf\xd0\xb0\xd0\xba\xd0\xb5\xd1\x82][a\"\xd1\x8f]", "[?????][a\"?]"},
};

TEST(Arguments, SplitAsTheCRuntimeSplitsThem)
{
    for (const arguments &a : splits) {
        char command[512];
        (void)std::snprintf(command, sizeof command, "@runner_child.exe args %s", a.command);
        const char *input = "";
        const char *line = command;
        run_all(&line, &input, 1, usual);
        ASSERT_EQ(results[0].m.how, EXITED) << a.command;
        std::string out(results[0].out == nullptr ? "" : results[0].out, results[0].size);
        std::string want = std::string(a.utf8) + "\r\n" + (a.ansi == nullptr ? a.utf8 : a.ansi) + "\r\n";
        EXPECT_EQ(out, want) << a.command;
    }
}
