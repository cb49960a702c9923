#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "monitor/irc/match.hpp"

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
        {"::1", "0::1", 0},  // the server writes ::1 with a leading 0
        {"0::1", "::1", 0},
        {"2001:DB8::5", "2001:db8:0::5", 0},
        {"::1", "::2", 1},
        {"::1", "localhost", 1},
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

namespace {

/// The host-mask match written as the plain recursive walk (try every
/// position after a star), for comparison on small inputs.
int reference_match(std::string_view m, std::string_view n) {
    while (!m.empty() && m[0] != '*') {
        if (n.empty()) return 1;
        if (m[0] != '?' && std::tolower(static_cast<unsigned char>(m[0])) !=
                               std::tolower(static_cast<unsigned char>(n[0])))
            return 1;
        m.remove_prefix(1);
        n.remove_prefix(1);
    }
    if (m.empty()) return n.empty() ? 0 : 1;
    while (!m.empty() && (m[0] == '*' || (m[0] == '?' && m.size() > 1 && m[1] == '*'))) m.remove_prefix(1);
    if (m.empty()) return 0;
    if (n.empty()) return 1;
    for (; !n.empty(); n.remove_prefix(1))
        if (reference_match(m, n) == 0) return 0;
    return 1;
}

/// Every text of length up to `max` over `alphabet`.
std::vector<std::string> all_texts(const std::string& alphabet, std::size_t max) {
    std::vector<std::string> out{""};
    for (std::size_t start = 0, len = 0; len < max; ++len) {
        const std::size_t end = out.size();
        for (std::size_t i = start; i < end; ++i)
            for (char c : alphabet) out.push_back(out[i] + c);
        start = end;
    }
    return out;
}

}  // namespace

TEST(HostMatch, AgreesWithTheRecursiveWalkOnEverySmallCase) {
    const auto masks = all_texts("aB*?", 5);
    const auto names = all_texts("ab", 4);
    for (const auto& m : masks)
        for (const auto& n : names) ASSERT_EQ(match(m, n), reference_match(m, n)) << m << " vs " << n;
}

TEST(HostMatch, ManyStarsStillGiveTheRightAnswer) {
    // The plain recursive walk needs exponential time here.
    const std::string stars = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a";
    EXPECT_EQ(match(stars + "*b", std::string(70, 'a')), 1);
    EXPECT_EQ(match(stars + "*b", std::string(70, 'a') + "b"), 0);
    EXPECT_EQ(match_both(stars + "*b", std::string(70, 'a')), 1);
    EXPECT_EQ(match_both(stars + "*b", "*" + std::string(30, 'a') + "b"), 0);
}
