// The patterns of the searches: extended regular expressions keep the
// meaning operators know from egrep, and patterns that would need unbounded
// memory or time are refused or answered at once, never logged to stderr.
#include <gtest/gtest.h>

#include <string>

#include "monitor/clients/client_pattern.hpp"

namespace {

struct match_case {
    std::string pattern;
    std::string subject;
    bool matches;
};

struct refusal_case {
    std::string pattern;
    std::string error;
};

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ClientPattern, ExtendedExpressionsMatchAnywhereAndCaseSensitively) {
    const match_case cases[] = {
        {"^~joe@", "~joe@dial1.example.com", true},
        {"^~JOE@", "~joe@dial1.example.com", false},
        {"example", "~joe@dial1.example.com", true},
        {"\\.com$", "~joe@dial1.example.com", true},
        {"\\.com$", "~joe@dial1.example.com.au", false},
        {"^dial[0-9]+\\.(example|test)\\.(com|org)$", "dial12.test.org", true},
        {"^dial[[:digit:]]{1,2}x?\\.", "dial123.test.org", false},
        {"^[^@]*@[[:alpha:].]+$", "web@www.example.org", true},
        {"a|", "anything", true},
        // An escaped backslash before them is no extension.
        {"\\\\<", "a\\<b", true},
        {"x\\{,", "x{,", true},
        {"^.{20}", "web@www.example.org", false},
        {"^w.{400}", "web@www.example.org", false},
        {"^[a-z0-9._~-]{1,30}@([a-z0-9-]+\\.)+(com|net|org)$", "web@www.example.org", true},
        // GNU's shorthands stay usable.
        {"^\\w+@\\S+$", "web@www.example.org", true},
        {"\\bexample\\b", "www.example.org", true},
        // ^ and $ only at the ends of the text, and . takes a line feed too.
        {"^b", "a\nb", false},
        {"a$", "a\nb", false},
        {"a.b", "a\nb", true},
        // Bytes, not UTF-8: one byte is one character, invalid UTF-8 is text.
        {"^.$", "\xe9", true},
        {"^..$", "\xc3\xa9", true},
        {"^o\xff+$", "o\xff\xff", true},
        // Repeated repetition operators collapse.
        {"^(a.org)" + repeated("+", 40) + "$", "a.orga.org", true},
        {"example\\.org" + repeated("+", 200) + "$", "web@example.orggg", true},
        {"example\\.org" + repeated("+", 200) + "$", "web@example.org.uk", false},
        // Counted repetition up to the program limit.
        {"(.?){240}z", "web@example.org.uz", true},
    };
    for (const match_case& c : cases) {
        std::string error;
        const auto pattern = client_pattern::regex(c.pattern, error);
        ASSERT_TRUE(pattern) << c.pattern << ": " << error;
        EXPECT_TRUE(pattern->is_regex());
        EXPECT_EQ(pattern->matches(c.subject), c.matches) << c.pattern << " on " << c.subject;
    }
}

TEST(ClientPattern, PatternsTheMatcherCannotBoundAreRefusedQuietly) {
    const refusal_case cases[] = {
        // These two took hundreds of megabytes, and then all memory, in the
        // C library's compiler; here they fail at once on the open group.
        {"(a.org" + repeated("+", 40) + "$", "missing ): (a.org" + repeated("+", 40) + "$"},
        {"(a.org" + repeated("+", 200) + "$", "missing ): (a.org" + repeated("+", 200) + "$"},
        // Back-references cannot be matched in linear time.
        {"^(~joe)@\\1", "invalid escape sequence: \\1"},
        {"x{1001}", "invalid repetition size: {1001}"},
        {"(x{1000}){1000}", "invalid repetition size: {1000}"},
        // Within 256 characters, but over the memory budget; and short ones
        // whose programs are so large that matching falls back to a cost of
        // program size times text (milliseconds per client).
        {repeated("\\w{1000}", 32), "pattern too large - more than 500 instructions"},
        {repeated("[^a]{1000}", 25), "pattern too large - more than 500 instructions"},
        {"(.?){990}Q", "pattern too large - more than 500 instructions"},
        {"x{1000}", "pattern too large - more than 500 instructions"},
        {"(.?){1000}(.?){1000}z", "pattern too large - more than 500 instructions"},
        {"((.?){1000}|(.?){999}|(.?){998})z", "pattern too large - more than 500 instructions"},
        {"(.?){251}z", "pattern too large - more than 500 instructions"},
        {"*a", "no argument for repetition operator: *"},
        // The C library's extensions that would otherwise turn into plain
        // characters.
        {"\\<joe\\>", "invalid escape sequence: \\<"},
        {"^~joe\\>", "invalid escape sequence: \\>"},
        {"\\`~joe", "invalid escape sequence: \\`"},
        {"net\\'", "invalid escape sequence: \\'"},
        {"^a{,3}b", "invalid repetition size: {,3}"},
        {"^a{,", "invalid repetition size: {,"},
        {"[z-a]", "invalid character class range: z-a"},
        {std::string(REGEX_PATTERN_MAX + 1, 'a'), "longer than 256 characters"},
    };
    for (const refusal_case& c : cases) {
        ASSERT_LE(c.pattern.size(), REGEX_PATTERN_MAX + 1);
        std::string error;
        testing::internal::CaptureStderr();
        const auto pattern = client_pattern::regex(c.pattern, error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.pattern;
        EXPECT_FALSE(pattern) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST(ClientPattern, WildcardsAreNoRegularExpressions) {
    const client_pattern mask = client_pattern::wildcard("*@DIAL?.example.com");
    EXPECT_FALSE(mask.is_regex());
    EXPECT_EQ(mask.text(), "*@DIAL?.example.com");
    EXPECT_TRUE(mask.matches("~joe@dial1.example.com"));
    EXPECT_FALSE(mask.matches("~joe@dial12.example.com"));
    // Regular-expression characters are plain text to a wildcard.
    EXPECT_FALSE(client_pattern::wildcard("^~joe@*").matches("~joe@x"));
}
