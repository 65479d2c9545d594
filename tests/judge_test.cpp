// Unit tests of raycases-check's judge: the token comparison fed in every
// way a pipe may cut the output, and the verdicts from the measures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "check/judge.h"

namespace {

// Whether output, fed in pieces of every size, is the answer 12, the same for each size.
bool matches(const std::string &output)
{
    bool first = false;
    for (size_t piece = 1; piece <= output.size() + 1; piece++) {
        matcher m{};
        matcher_start(m, 12);
        for (size_t at = 0; at < output.size(); at += piece)
            matcher_feed(m, output.data() + at, std::min(piece, output.size() - at));
        if (piece == 1) first = matcher_ok(m);
        EXPECT_EQ(matcher_ok(m), first) << output << " in pieces of " << piece;
    }
    return first;
}

TEST(Matcher, OneTokenWithWhiteSpaceAround)
{
    for (const char *ok : {"12", "12\n", "12\r\n", " \t12 \n\n", "\n12", "\v12\f"})
        EXPECT_TRUE(matches(ok)) << ok;
    for (const char *wrong :
         {"", "\n", "1", "2", "012", "120", "12 12", "12\nx", "+12", "12.0", "1 2", "13", "21"})
        EXPECT_FALSE(matches(wrong)) << wrong;
    EXPECT_FALSE(matches(std::string("12\0", 3)));
    EXPECT_TRUE(matches(std::string(70000, ' ') + "12\n"));
}

TEST(Matcher, KeepsTheFirstBytesAndCountsAll)
{
    matcher m{};
    matcher_start(m, 7);
    std::string output = std::string(150, 'x');
    matcher_feed(m, output.data(), 60);
    matcher_feed(m, output.data() + 60, 90);
    EXPECT_EQ(m.size, 150);
    char printed[4 * OUTPUT_KEPT + 8];
    printed_text(m, printed, sizeof printed);
    EXPECT_EQ(std::string(printed), std::string(OUTPUT_KEPT, 'x') + "...");
}

// A run's processor and clock time, in seconds, and of the clock's the time
// that it spent ready but waiting for a processor.
struct seconds {
    double cpu;
    double wall;
    double waited = 0;
};

measured run(ending how, long long status, seconds times, long long memory = 1 << 20)
{
    measured m{};
    m.how = how;
    m.status = status;
    m.cpu = times.cpu;
    m.wall = times.wall;
    m.waited = times.waited;
    m.memory = memory;
    return m;
}

TEST(Judge, VerdictsFromWhatWasMeasured)
{
    const limits lim{1.0, 3.0, 64LL << 20, 8LL << 20};
    matcher right{};
    matcher_start(right, 5);
    matcher_feed(right, "5\n", 2);
    matcher wrong{};
    matcher_start(wrong, 5);
    matcher_feed(wrong, "6\n", 2);
    struct row {
        measured m;
        const matcher &mt;
        verdict want;
    } rows[] = {
        {run(EXITED, 0, {0.5, 0.6}), right, OK},
        {run(EXITED, 0, {0.5, 0.6}), wrong, WA},
        {run(EXITED, 3, {0.5, 0.6}), right, RE},
        {run(SIGNALED, 11, {0.5, 0.6}), right, RE},
        {run(SIGNALED, 0xC0000005LL, {0.5, 0.6}), right, RE},
        // Ended on its own, with the right answer, after its limits: measured, not by luck.
        {run(EXITED, 0, {1.2, 1.3}), right, TL},
        {run(EXITED, 0, {0.1, 3.5}), right, TL},
        {run(OVER_TIME, -1, {0.9, 1.0}), right, TL},
        {run(SIGNALED, 24, {1.01, 1.1}), right, TL},  // SIGXCPU at the limit
        {run(OVER_MEMORY, -1, {0.1, 0.2}), right, ML},
        {run(EXITED, 0, {0.1, 0.2}, 65LL << 20), right, ML},
        {run(SIGNALED, 6, {0.1, 0.2}), right, RE},
        {run(OVER_OUTPUT, -1, {0.1, 0.2}), right, OL},
        {run(OVER_OUTPUT, -1, {2.0, 5.0}), right, OL},
        // Starved by other work: the clock holds it to its own time alone.
        {run(EXITED, 0, {0.9, 5.0, 2.5}), right, OK},
        {run(EXITED, 0, {0.9, 5.0, 1.5}), right, TL},
        // A failure under the memory limit is a run-time error, however near.
        {run(EXITED, 1, {0.1, 0.2}, 63LL << 20), right, RE},
        {run(SIGNALED, 11, {0.1, 0.2}, 64LL << 20), right, RE},
    };
    for (const row &r : rows)
        EXPECT_EQ(judge(r.m, r.mt, lim), r.want) << "ending " << r.m.how << ", status " << r.m.status
                                                 << ", cpu " << r.m.cpu << ", wall " << r.m.wall;
}

TEST(Judge, ARunPastTheClockOnlyByWaitingIsJudgedByItsOwnClock)
{
    const limits lim{1.0, 3.0, 64LL << 20, 8LL << 20};
    struct row {
        seconds times;
        bool want;
    } rows[] = {
        {{0.9, 5.0, 2.5}, true},   // 2.5 s its own, under 3
        {{0.9, 5.0, 1.5}, false},  // 3.5 s its own: past the limit by itself too
        {{0.9, 2.9, 2.0}, false},  // under the limit anyway
        {{0.9, 3.5, 0.0}, false},  // no waiting: past the limit by itself
    };
    for (const row &r : rows)
        EXPECT_EQ(judged_by_own_clock(run(EXITED, 0, r.times), lim), r.want)
            << "wall " << r.times.wall << ", waited " << r.times.waited;
}

TEST(Judge, ARunPastTheClockWithinItsProcessorTimeIsJudgedAgainAlone)
{
    const limits lim{1.0, 3.0, 64LL << 20, 8LL << 20};
    struct row {
        measured m;
        bool want;
    } rows[] = {
        {run(OVER_TIME, 0, {0.02, 3.1}), true},  // starved, or a sleeper
        {run(OVER_TIME, 0, {1.0, 3.1}), true},   // at the time limit, not past it
        {run(OVER_TIME, 0, {1.2, 3.1}), false},  // past the time limit: slow by itself
        {run(OVER_TIME, 0, {1.2, 1.3}), false},
        {run(EXITED, 0, {0.9, 3.5}), true},   // ended past the clock's limit
        {run(EXITED, 0, {0.9, 2.0}), false},  // OK
        {run(EXITED, 1, {0.9, 2.0}), false},  // RE
    };
    matcher right{};
    matcher_start(right, 5);
    matcher_feed(right, "5\n", 2);
    for (const row &r : rows)
        EXPECT_EQ(worth_judging_alone(judge(r.m, right, lim), r.m, lim), r.want)
            << "ending " << r.m.how << ", cpu " << r.m.cpu << ", wall " << r.m.wall;
}

TEST(Judge, ReasonsSayWhatWasOver)
{
    const limits lim{1.0, 3.0, 64LL << 20, 8LL << 20};
    matcher mt{};
    matcher_start(mt, 5);
    matcher_feed(mt, "6\n", 2);
    char why[600];
    struct row {
        verdict v;
        measured m;
        const char *want;
    } rows[] = {
        {WA, run(EXITED, 0, {0.1, 0.1}), "printed \"6\\n\", expected 5"},
        {RE, run(EXITED, 3, {0.1, 0.1}), "exit status 3"},
        {RE, run(SIGNALED, 0xC0000005LL, {0.1, 0.1}), "crashed with exception 0xC0000005"},
        {TL, run(EXITED, 0, {1.5, 1.6}), "1.500 s of processor time, over the limit of 1 s"},
        {TL, run(OVER_TIME, -1, {0.01, 3.2}), "3.200 s of the clock, over the wall limit of 3 s"},
        {TL, run(OVER_TIME, -1, {0.01, 5.2, 2.0}), "3.200 s of the clock, over the wall limit of 3 s"},
        {ML, run(OVER_MEMORY, -1, {0.1, 0.1}, 70LL << 20), "70.0 MiB of memory, against the limit of 64 MiB"},
        {OL, run(OVER_OUTPUT, -1, {0.1, 0.1}), "printed more than the output limit of 8 MiB"},
        {OK, run(EXITED, 0, {0.1, 0.1}), ""},
    };
    for (const row &r : rows) {
        reason(r.v, r.m, mt, lim, why, sizeof why);
        EXPECT_STREQ(why, r.want);
    }
    // A failing run's standard error follows, escaped; a wrong answer's is its own business.
    measured failed = run(EXITED, 1, {0.1, 0.1});
    std::memcpy(failed.errors, "no \"x\"\n", 7);
    failed.errors_size = 7;
    reason(RE, failed, mt, lim, why, sizeof why);
    EXPECT_STREQ(why, "exit status 1; its standard error: \"no \\x22x\\x22\\n\"");
    reason(WA, failed, mt, lim, why, sizeof why);
    EXPECT_STREQ(why, "printed \"6\\n\", expected 5");
}

}  // namespace
