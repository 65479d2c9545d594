// Unit tests of the store's repeats check: which cases are the same, and
// which repeat the check names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/runs.h"

void fail(const char *message)
{
    (void)std::fprintf(stderr, "store_test: %s\n", message);
    std::exit(3);
}

namespace {

bool same_text(const std::string &a, const std::string &b)
{
    return same_case_text(a.data(), a.size(), b.data(), b.size());
}

TEST(SameCaseText, LineEndsAsideTheBytesMustAgree)
{
    EXPECT_TRUE(same_text("0 0 1\n5 7\n", "0 0 1\n5 7\n"));
    EXPECT_TRUE(same_text("0 0 1\r\n5 7\r\n", "0 0 1\n5 7\n"));  // raycases.exe's run and raycases'
    EXPECT_TRUE(same_text("0 0 1\n5 7\r\n", "0 0 1\r\n5 7\n"));
    EXPECT_FALSE(same_text("0 0 1\n5 7\n", "0 0 1\n5 8\n"));
    EXPECT_FALSE(same_text("0 0 1\n5 7\n", "0 0 1\n5 7\n\n"));
    EXPECT_FALSE(same_text("0 0 1\n5 7\n", "0 0 1\n5 7"));
    EXPECT_FALSE(same_text("0 0 1\r5 7\n", "0 0 1\n5 7\n"));  // a CR alone is a byte of its own
    EXPECT_FALSE(same_text("", "\n"));
}

// Cases whose texts are given, compared by same_case_text.
bool same_of(size_t a, size_t b, void *context)
{
    const auto &texts = *static_cast<const std::vector<std::string> *>(context);
    return same_text(texts[a], texts[b]);
}

// find_repeat on cases of the given texts and hashes.
repeat repeat_of(const std::vector<std::string> &texts, std::vector<case_key> keys)
{
    return find_repeat(keys.data(), keys.size(), same_of, const_cast<std::vector<std::string> *>(&texts));
}

TEST(FindRepeat, TheFirstRepeatInTheOrderOfTheCasesOfTheSameHashThatAreTheSame)
{
    // Hashes as given: 2 and 5 share one with 0 and 4 but are other cases; 0 and 4
    // are the same, but 1 and 3 repeat first.
    repeat r = repeat_of({"a\n", "b\n", "c\n", "b\r\n", "a\n", "d\n"},
                         {{7, 0}, {9, 1}, {7, 2}, {9, 3}, {7, 4}, {7, 5}});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.earlier, 1U);
    EXPECT_EQ(r.later, 3U);
}

TEST(FindRepeat, ARepeatBehindAnotherCaseOfTheSameHash)
{
    repeat r = repeat_of({"a\n", "c\n", "a\n"}, {{1, 0}, {1, 1}, {1, 2}});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.earlier, 0U);
    EXPECT_EQ(r.later, 2U);
}

TEST(FindRepeat, NoneWhereTheSameHashesHoldOtherCases)
{
    EXPECT_FALSE(repeat_of({"a\n", "b\n", "c\n"}, {{1, 2}, {1, 0}, {1, 1}}).found);
    EXPECT_FALSE(repeat_of({}, {}).found);
}

}  // namespace
