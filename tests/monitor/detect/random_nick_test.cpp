// The random-nick score over a table of nicks: clearly machine-made ones,
// human ones, and the boundaries of every weight.
#include <gtest/gtest.h>

#include <string>

#include "monitor/detect/random_nick.hpp"

namespace {

// Checks score_nick in two ways: by exact value for short nicks, and against SEEDRAND_THRESHOLD
// alone for long ones. A row holds a nick, the sum expected of it and the reason for that sum,
// which is printed when the values differ. Rows often come in pairs that differ in one condition,
// so a changed weight or limit shows up in the row that isolates it.
struct score_case {
    std::string nick;
    int score;
    const char* why;
};

}  // namespace

TEST(RandomNick, ScoresOfATableOfNicks) {
    // The weights add up, and a reason often names only the one its row introduces. A1234 gets 750
    // + 600 for its digits, 600 for the capital and 900 for capitals and digits only, 2850 in all;
    // DCCbot gets 800 + 550 + 600 - 1300 = 650.
    const score_case cases[] = {
        {"", 0, "empty"},
        {"joe", 0, "three characters or fewer"},
        {"bcd", 0, "three consonants are still too short"},
        {"ab!cd", 0, "a character outside the nick alphabet"},
        {"abc\xe9", 0, "a byte outside ASCII"},
        {"Jeremy", 1150, "human: a capital (600) and consonants (550)"},
        {"qwxzkpt", 5950,
         "five hard-consonant pairs (4000), q without u (400), all consonants (1000), consonants (550)"},
        {"bcdf", 3150, "four characters: pairs b-c and d-f (1600), all consonants (1000), consonants (550)"},
        {"kkkk", 800, "a doubled consonant is no pair; one distinct of four (-750)"},
        {"aaaa", -750, "the score may be negative"},
        {"abab", -200, "distinct exactly half the length counts as repetitive (-750)"},
        {"abac", 550, "distinct above half the length does not"},
        {"abKe", 1550, "lower-case hard consonant before a capital: 400"},
        {"aBKe", 1950, "capital hard consonant before a capital: 800"},
        {"qatu", 950, "q not followed by u (400)"},
        {"quta", 550, "q followed by u"},
        {"aQUa", 1150, "Q followed by U: no 400; a capital (600)"},
        {"abcq", 1750, "q at the end (400) and the pair b-c (800)"},
        {"dccbot", 1350, "lower-case dcc is no DCC"},
        {"DCCbot", 650, "DCC (-1300)"},
        {"a1234", 1350, "digits at least length - 2 (750), twice the digits at least the length (600)"},
        {"A1234", 2850, "capitals and digits only (900)"},
        {"a-12", 2050, "a hyphen with two digits (700)"},
        {"a-1b", 550, "a hyphen with one digit is nothing"},
        {"ab[cd", 1050, "an open bracket without a close one (500)"},
        {"ab[c]", 550, "balanced brackets"},
        {"ab}cd", 1050, "a close bracket alone is unbalanced too"},
        {"a\\|^_`", 0, "every allowed punctuation: distinct, no weight"},
    };
    for (const auto& c : cases) EXPECT_EQ(score_nick(c.nick), c.score) << c.nick << ": " << c.why;
}

TEST(RandomNick, ThirtyCharacterNicksOfHybrid8) {
    // Long nicks of hybrid 8 servers keep every weight.
    const std::string human = "Christopher_Johnson_from_Ohio";
    EXPECT_LT(score_nick(human), SEEDRAND_THRESHOLD);
    const std::string random = "xKzqBfdPwJgQtVbnmlkjhgfdsazxcv";
    // The length is asserted first, so that an edit of the literal cannot quietly turn this into a
    // test of a shorter nick.
    ASSERT_EQ(random.size(), 30u);
    EXPECT_GE(score_nick(random), SEEDRAND_THRESHOLD);
}
