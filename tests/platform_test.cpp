// Unit tests of the platform layer's path joins, directory listings and
// option convention: what fits and what fails, the order of the names, and
// each form of each kind of option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/options.h"

// As a program's: one line on standard error, then status 3.
void fail(const char *message)
{
    (void)std::fprintf(stderr, "platform_test: %s\n", message);
    std::exit(3);
}

namespace {

TEST(JoinPath, FillsTheBufferAndFailsOnePastIt)
{
    char path[PATH];
    std::string dir(PATH - 7, 'd');
    join_path(path, sizeof path, "%s" SEP "%s", dir.c_str(), ".1.in");  // PATH - 1 bytes and the '\0'
    EXPECT_EQ(std::string(path), dir + SEP ".1.in");
    EXPECT_EXIT(join_path(path, sizeof path, "%s" SEP "%s", dir.c_str(), ".1.out"),
                testing::ExitedWithCode(3), "^platform_test: the path d+\\.\\.\\. is too long\n$");
}

// A directory of the test's own, removed with the test.
struct ListDirectory : testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("platform_test." + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
    }

    // The names that list_directory hands out, in its order.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        list_directory(
            dir.string().c_str(),
            [](const char *name, void *context) {
                static_cast<std::vector<std::string> *>(context)->push_back(name);
            },
            &names);
        return names;
    }
};

// Every name, once, sorted as bytes (A before _ before b), whatever the order
// they were made in; lengths from one letter to a long one, enough of them
// that the listing grows.
TEST_F(ListDirectory, EveryNameOnceSortedAsBytes)
{
    // Names that Windows too keeps apart: no two differ by case alone, none ends in a dot.
    std::vector<std::string> names = {
        "b", "A", "a.b", "a10", "a9", "_", ".1.in", ".1.out", std::string(200, 'z')};
    for (int k = 0; k < 300; k++)
        names.push_back("case" + std::to_string(k * 7919 % 1000) + (k % 2 == 1 ? ".in" : ".ans"));
    std::shuffle(names.begin(), names.end(), std::mt19937(41));
    for (const std::string &name : names) std::ofstream(dir / name) << name;
    std::filesystem::create_directory(dir / "sub");
    names.emplace_back("sub");
    std::sort(names.begin(), names.end());  // std::string compares its chars as unsigned, as strcmp does
    EXPECT_EQ(listed(), names);
}

TEST_F(ListDirectory, AnEmptyOneHandsOutNothingAndAMissingOneFails)
{
    EXPECT_EQ(listed(), std::vector<std::string>{});
    std::string missing = (dir / "missing").string();
    EXPECT_EXIT(list_directory(
                    missing.c_str(), [](const char *, void *) {}, nullptr),
                testing::ExitedWithCode(3), "^platform_test: cannot read the directory .*missing: ");
}

const option_spec OPTIONS[] = {{"--jobs", 'j', "N"}, {"--quiet", 'q', nullptr}, {"--time", 0, "S"}, {}};

// What next_argument reads from args: one "index=value" a read, "-" for a flag's
// missing value, up to NO_MORE.
std::string read_all(std::vector<std::string> args)
{
    args.insert(args.begin(), "program");
    std::vector<char *> argv(args.size());
    for (size_t k = 0; k < args.size(); k++) argv[k] = args[k].data();
    command_line cl{static_cast<int>(argv.size()),
                    argv.data(),
                    OPTIONS,
                    "usage: program",
                    "help\n",
                    "program 1\n",
                    1,
                    false};
    std::string got;
    char *value = nullptr;
    for (int i = next_argument(cl, value); i != NO_MORE; i = next_argument(cl, value))
        got += std::to_string(i) + "=" + (value != nullptr ? value : "-") + " ";
    return got;
}

TEST(Options, EveryFormOfEveryKind)
{
    const struct {
        std::vector<std::string> args;
        const char *got;
    } rows[] = {
        {{"--jobs", "4", "--jobs=5", "-j", "6", "-j7", "--jobs="}, "0=4 0=5 0=6 0=7 0= "},
        {{"--quiet", "-q", "--time", "-1"}, "1=- 1=- 2=-1 "},  // a value may start with '-'
        {{"a", "-", "--jobs", "--", "b"}, "-1=a -1=- 0=-- -1=b "},
        {{"--", "--quiet", "-q", "--"}, "-1=--quiet -1=-q -1=-- "},
        {{"--time=a=b", "@list"}, "2=a=b -1=@list "},
    };
    for (const auto &row : rows) EXPECT_EQ(read_all(row.args), row.got);
}

TEST(Options, UsageErrors)
{
    const struct {
        std::vector<std::string> args;
        const char *says;
    } rows[] = {
        {{"--job", "4"}, "unknown option --job; usage: program"},
        {{"--jobsx"}, "unknown option --jobsx; usage: program"},
        {{"--time-x"}, "unknown option --time-x; usage: program"},
        {{"-qq"}, "unknown option -qq; usage: program"},
        {{"-x"}, "unknown option -x; usage: program"},
        {{"--quiet=yes"}, "--quiet takes no value; usage: program"},
        {{"-j"}, "-j needs its N; usage: program"},
        {{"a", "--jobs"}, "--jobs needs its N; usage: program"},
    };
    for (const auto &row : rows)
        EXPECT_EXIT(read_all(row.args), testing::ExitedWithCode(3),
                    std::string("^platform_test: ") + row.says + "\n$")
            << row.args[0];
}

// Before any option after them is read.
TEST(Options, HelpAndVersionAnswerAndExit)
{
    EXPECT_EXIT(read_all({"--jobs", "2", "-h", "--oops"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(read_all({"--version", "--oops"}), testing::ExitedWithCode(0), "");
}

}  // namespace
