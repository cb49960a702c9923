#include <gtest/gtest.h>

#include <string>

#include "monitor/match.hpp"

namespace {

struct MatchCase {
    const char* mask;
    std::string text;
    int expected;  // 0 match, 1 no match
};

}  // namespace

TEST(WildMatch, Table) {
    const MatchCase cases[] = {
        {"*", "anything", 0},
        {"*", "", 0},
        {"", "", 1},  // an empty mask matches nothing
        {"", "x", 1},
        {"a?c", "abc", 0},
        {"a?c", "ac", 1},
        {"a*c", "ac", 0},
        {"a**c", "abbbc", 0},
        {"a*c", "abd", 1},
        {"*@*.example.com", "joe@dial1.example.com", 0},
        {"*@*.example.com", "joe@example.com", 1},
        {"ABC", "abc", 0},
        {"[x]^", "{X}~", 0},     // RFC 1459 case mapping
        {"a\\b", "a|b", 0},      // backslash before another character is itself
        {"a\\*b", "a*b", 0},     // escaped star is literal
        {"a\\*b", "axb", 1},
        {"a\\?b", "a?b", 0},
        {"a\\?b", "axb", 1},
        {"*a", "bbba", 0},
        {"*a*b", "xaxxb", 0},
        {"*a*b", "xaxx", 1},
        {"abc", "abcd", 1},
        {"abcd", "abc", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wild_match(c.mask, c.text), c.expected) << c.mask << " vs " << c.text;
}

TEST(WildMatch, GivesUpAfterTheStepLimit) {
    // Each star makes the matcher retry; with a long text the steps run out
    // before the (otherwise successful) match is found.
    const std::string text(600, 'a');
    EXPECT_EQ(wild_match("*b", std::string(100, 'a') + "b"), 0);
    EXPECT_EQ(wild_match("*a*a*a*a*b", text + "b"), 1);
    EXPECT_EQ(wild_match("*", text), 0);
}

TEST(HostMatch, Table) {
    const MatchCase cases[] = {
        {"*@*", "joe@host.example.com", 0},
        {"", "", 0},
        {"", "x", 1},
        {"a*?*b", "ab", 0},  // the ? inside the star run is ignored
        {"a?b", "ab", 1},
        {"a?b", "axb", 0},
        {"*.EXAMPLE.com", "dial1.example.COM", 0},
        {"*.example.com", "example.com", 1},
        {"joe", "joe2", 1},
        {"joe*", "joe", 0},
        {"*x", "", 1},
        {"*", "", 0},
        {"10.0.0.*", "10.0.0.17", 0},
        {"10.0.0.*", "10.0.1.17", 1},
        {"*a*a*", "banana", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.mask, c.text), c.expected) << c.mask << " vs " << c.text;
}

TEST(MatchBoth, Table) {
    const MatchCase cases[] = {
        {"*.example.com", "dial1.*.com", 0},
        {"*.example.com", "*.example.com", 0},
        {"*@10.0.0.*", "*@10.0.0.1", 0},
        {"joe@10.0.0.*", "joe@10.0.1.*", 1},
        {"*@10.0.0.*", "*@10.0.1.*", 0},  // x@10.0.1.y@10.0.0.z fits both
        {"abc", "a?c", 0},
        {"a?c", "abc", 0},
        {"abc", "abd", 1},
        {"", "", 0},
        {"", "?", 1},  // a has ended and b still wants a character
        {"", "*", 0},
        {"*", "", 0},
        {"ab", "a", 1},
        {"a", "ab", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_both(c.mask, c.text), c.expected) << c.mask << " vs " << c.text;
}
