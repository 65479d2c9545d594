#include "core/direction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Gcd, Table)
{
    // A table, aligned by hand.
    // clang-format off
    struct Case { int a, b, want; };
    const Case cases[] = {
        {12, 18, 6}, {18, 12, 6}, {-4, 6, 2}, {4, -6, 2}, {-12, -18, 6},
        {7, 7, 7},   {1, 100, 1}, {100, 1, 1}, {100, 100, 100}, {64, 48, 16},
        {97, 89, 1}, {0, 7, 7},   {7, 0, 7},  {-7, 0, 7},  {0, -7, 7}, {0, 0, 0},
    };
    // clang-format on
    for (const Case &c : cases) EXPECT_EQ(gcd(c.a, c.b), c.want) << "gcd(" << c.a << ", " << c.b << ")";
}

// Each test starts from what a previous case could have left behind.
class Counter : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_case();
        count_offset(5, 5);
        count_offset(5, 5);
        count_offset(5, 5);
        start_case();
    }

    static void count(const std::vector<std::pair<int, int>> &offsets)
    {
        for (const auto &o : offsets) count_offset(o.first, o.second);
    }
};

using Table = std::map<std::pair<int, int>, int>;

TEST_F(Counter, StartOfCaseForgetsThePreviousCase)
{
    EXPECT_TRUE(A.empty());
    EXPECT_EQ(best, 0);
    count({{1, 1}});
    EXPECT_EQ(A, (Table{{{1, 1}, 1}}));
    EXPECT_EQ(best, 1);
}

// Offsets of one case, and the table and best count that they leave.
struct Counted {
    const char *name;
    std::vector<std::pair<int, int>> offsets;
    Table table;
    int best;
};

void PrintTo(const Counted &c, std::ostream *os)
{
    *os << c.name;
}

class CounterTable : public Counter, public ::testing::WithParamInterface<Counted> {};

TEST_P(CounterTable, CountsEveryOffsetUnderItsRay)
{
    count(GetParam().offsets);
    EXPECT_EQ(A, GetParam().table);
    EXPECT_EQ(best, GetParam().best);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CounterTable,
    ::testing::Values(
        Counted{"MultiplesReduceToOneKey", {{1, 2}, {2, 4}, {50, 100}}, {{{1, 2}, 3}}, 3},
        Counted{"DiagonalSharesAKeyButSwappedOffsetsDoNot",
                {{1, 1}, {2, 3}, {100, 100}, {3, 2}},
                {{{1, 1}, 2}, {{2, 3}, 1}, {{3, 2}, 1}},
                2},
        Counted{"OppositeRaysAreDifferentKeys",
                {{2, 4}, {-2, -4}, {-3, 6}, {0, 5}, {0, -5}},
                {{{1, 2}, 1}, {{-1, -2}, 1}, {{-1, 2}, 1}, {{0, 1}, 1}, {{0, -1}, 1}},
                1},
        Counted{"RepeatedPointsEachCount", {{3, 5}, {3, 5}, {6, 10}, {1, 1}}, {{{3, 5}, 3}, {{1, 1}, 1}}, 3},
        Counted{"BestIsTheLargestCountNotTheLatest",
                {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {2, 4}},
                {{{1, 1}, 3}, {{1, 2}, 2}},
                3},
        Counted{"ZeroOffsetsShareTheirOwnKey", {{0, 0}, {1, 1}, {0, 0}}, {{{0, 0}, 2}, {{1, 1}, 1}}, 2},
        Counted{"NoTwoOnOneRay",
                {{1, 2}, {2, 1}, {3, 7}, {100, 99}},
                {{{1, 2}, 1}, {{2, 1}, 1}, {{3, 7}, 1}, {{100, 99}, 1}},
                1}),
    [](const ::testing::TestParamInfo<Counted> &row) { return std::string(row.param.name); });

// Every offset that raycases can draw, once each: the points on the ray of a
// coprime (a, b) are its multiples k * (a, b) with k * max(a, b) <= 100.
TEST_F(Counter, EveryDrawableOffset)
{
    for (int x = 1; x <= 100; x++)
        for (int y = 1; y <= 100; y++) count_offset(x, y);
    Table want;
    for (int a = 1; a <= 100; a++)
        for (int b = 1; b <= 100; b++)
            if (std::gcd(a, b) == 1) want[{a, b}] = 100 / std::max(a, b);
    EXPECT_EQ(A, want);
    EXPECT_EQ(best, 100);
}

// Against a brute force that needs no gcd: two offsets lie on one ray when
// their cross product is 0 and their dot product is positive.
TEST_F(Counter, AgreesWithCrossProducts)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(-6, 6);
    for (int round = 0; round < 200; round++) {
        std::vector<std::pair<int, int>> offsets;
        while (offsets.size() < 40) {
            int dx = coord(rng) * coord(rng);
            int dy = coord(rng) * coord(rng);
            if (dx != 0 || dy != 0) offsets.push_back({dx, dy});
        }
        int want = 0;
        for (const auto &p : offsets) {
            int same = 0;
            for (const auto &q : offsets)
                if (p.first * q.second == p.second * q.first && p.first * q.first + p.second * q.second > 0)
                    same++;
            if (same > want) want = same;
        }
        start_case();
        count(offsets);
        ASSERT_EQ(best, want) << "round " << round;
    }
}

}  // namespace
