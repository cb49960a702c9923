// Splitting raw server lines into source, command and arguments, and the
// registries that receive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;

namespace {

using strings = std::vector<std::string>;

/// `n` words "w1".."wn" joined by single spaces.
std::string words(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? " w" : "w") + std::to_string(i);
    return s;
}

// One row of the split table. The body is what follows the command on the line, and the expected
// list leaves out source and command because the loop puts "src" and "CMD" in front of it.
struct SplitCase {
    const char* name;
    std::string body;
    strings expected;  // after source and command
};

// Only the first 76 words of a body are split one by one; whatever follows becomes a single 77th
// argument. With source and command in front, the longest vector here has 79 entries.
TEST(SplitArguments, Table) {
    strings ninety_expected;
    for (int i = 1; i <= 76; ++i) ninety_expected.push_back("w" + std::to_string(i));
    // The 77th argument holds w77 to w90 with their spaces, since the splitter stops looking for
    // separators once 76 words are taken.
    std::string rest = "w77";
    for (int i = 78; i <= 90; ++i) rest += " w" + std::to_string(i);
    ninety_expected.push_back(rest);

    // With exactly 77 words the unsplit rest is the lone word w77, so only the last element
    // differs from the ninety-word result.
    strings seventy_seven = ninety_expected;
    seventy_seven.back() = "w77";

    const SplitCase cases[] = {
        {"trailing argument keeps its spaces", "mon :hello  there", {"mon", "hello  there"}},
        {"body starting with a colon is one argument, colon kept", ":irc.test", {":irc.test"}},
        {"colon inside a word does not start the trailing part", "a b:c d", {"a", "b:c", "d"}},
        {"two spaces give an empty argument", "a  b", {"a", "", "b"}},
        {"trailing space gives an empty argument", "a ", {"a", ""}},
        {"empty trailing argument", "a :", {"a", ""}},
        {"empty body", "", {""}},
        {"colon after an empty argument", "a  :x y", {"a", "", "x y"}},
        {"ninety words: the rest after 76 stays whole", words(90), ninety_expected},
        {"seventy-seven words fill the vector exactly", words(77), seventy_seven},
        {"a trailing part right at the limit is still taken", words(76) + " :x y", [] {
             // After 76 words the colon still opens a trailing part, so it is removed and "x y"
             // becomes argument 77.
             strings s;
             for (int i = 1; i <= 76; ++i) s.push_back("w" + std::to_string(i));
             s.push_back("x y");
             return s;
         }()},
        {"a trailing part after the limit stays in the unsplit rest", words(77) + " :x y", [] {
             // Here w77 already starts the unsplit rest, so the later colon is ordinary text and
             // stays in the argument.
             strings s;
             for (int i = 1; i <= 76; ++i) s.push_back("w" + std::to_string(i));
             s.push_back("w77 :x y");
             return s;
         }()},
    };
    for (const auto& c : cases) {
        strings expected = {"src", "CMD"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        const strings got = split_arguments("src", "CMD", c.body);
        EXPECT_EQ(got, expected) << c.name;
        // The size is checked apart from the contents, so a table row that itself expected too
        // many arguments would still fail.
        EXPECT_LE(got.size(), MAX_IRC_ARGS) << c.name;
    }
}

/// What a test handler saw.
struct seen_line {
    // Both members are copies, so a test can read them after parse_line has returned.
    irc_source source;
    strings argv;
};
// Handlers are plain functions with no context argument, so record_line leaves its result in this
// shared list. Tests must clear it before they count entries.
std::vector<seen_line> seen;

void record_line(const irc_source& source, irc_args argv) {
    seen.push_back({source, strings(argv.begin(), argv.end())});
}

// Gives each test a registered handler for the command TEST that only records, so the outcome of
// prefix parsing and splitting can be read from `seen`.
class ParserDispatch : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        seen.clear();
        add_msg_handler(test_handler_);
    }
    // The registry links this very object, as find_msg_handler returning its address shows, so it
    // is a member and lives as long as the test that uses it.
    msg_handler test_handler_{"TEST", nullptr, record_line};
};

}  // namespace

// Only the word after "register" at the start of a PRIVMSG or NOTICE text is masked, together with
// all that follows it. The leading dot is optional and case is ignored, but the keyword must be a
// whole word and the text must start with a colon.
TEST(TraceableBody, APasswordTypedToTheMonitorNeverReachesTheTrace) {
    struct trace_case {
        const char* command;
        const char* body;
        const char* traced;
    };
    const trace_case cases[] = {
        {"PRIVMSG", "mon :.register s3cret", "mon :.register ***"},
        {"PRIVMSG", "mon :register s3cret", "mon :register ***"},
        {"privmsg", "mon :.REGISTER s3cret and more", "mon :.REGISTER ***"},
        {"NOTICE", "mon :.register s3cret", "mon :.register ***"},
        // Nothing to hide, or not a registration.
        {"PRIVMSG", "mon :.register", "mon :.register"},
        {"PRIVMSG", "mon :.registered s3cret", "mon :.registered s3cret"},
        {"PRIVMSG", "#chan :hello .register s3cret", "#chan :hello .register s3cret"},
        {"PRIVMSG", "mon .register", "mon .register"},
        {"NICK", ":register s3cret", ":register s3cret"},
    };
    for (const trace_case& c : cases) EXPECT_EQ(traceable_body(c.command, c.body), c.traced) << c.body;
}

// Whatever the prefix looks like, argv[0] is the source's nick or server name alone and argv[1] is
// the command as it was written. The user and host parts go only into the source.
TEST_F(ParserDispatch, PrefixForms) {
    struct Case {
        std::string line;
        std::string nick, user, host;
        strings argv;
    };
    const Case cases[] = {
        {":joe!~j@host.example.com TEST a :b c", "joe", "~j", "host.example.com", {"joe", "TEST", "a", "b c"}},
        {":irc.test TEST x", "irc.test", "", "", {"irc.test", "TEST", "x"}},
        {"TEST x", "irc.test", "", "", {"irc.test", "TEST", "x"}},  // no prefix: the S: host
        {":a[b]!u@h TEST x", "a[b]", "u", "h", {"a[b]", "TEST", "x"}},
        {":n!useronly TEST x", "n", "useronly", "", {"n", "TEST", "x"}},
        {":src test lower", "src", "", "", {"src", "test", "lower"}},  // handler names ignore case
    };
    for (const auto& c : cases) {
        // Cleared for each row, because the check below wants exactly one recorded line before
        // seen[0] is read.
        seen.clear();
        parse_line(c.line);
        ASSERT_EQ(seen.size(), 1u) << c.line;
        EXPECT_EQ(seen[0].source.nick, c.nick) << c.line;
        EXPECT_EQ(seen[0].source.user, c.user) << c.line;
        EXPECT_EQ(seen[0].source.host, c.host) << c.line;
        EXPECT_EQ(seen[0].argv, c.argv) << c.line;
    }
}

// A line needs a command and at least one argument after it to reach a handler: ":src TEST" is
// dropped although TEST is registered. Nothing may be sent in answer either.
TEST_F(ParserDispatch, MalformedLinesAreDropped) {
    for (const std::string line : {":prefixonly", ":src TEST", "TEST", "", ":"}) {
        parse_line(line);
        EXPECT_TRUE(seen.empty()) << line;
    }
    EXPECT_TRUE(sent().empty());
}

// Lookup ignores case and returns the newest entry of a name, so a later registration hides an
// earlier one until it is deleted.
TEST_F(ParserDispatch, RegistriesAddFindAndDelete) {
    msg_handler newer{"test", nullptr, record_line};
    add_msg_handler(newer);
    EXPECT_EQ(find_msg_handler("TeSt"), &newer);  // newest at the front of its bucket
    del_msg_handler(newer);
    EXPECT_EQ(find_msg_handler("TEST"), &test_handler_);
    del_msg_handler(test_handler_);
    EXPECT_EQ(find_msg_handler("TEST"), nullptr);
    del_msg_handler(test_handler_);  // not registered: nothing happens
    // Deleting the test entries leaves the handlers for other commands in place.
    EXPECT_NE(find_msg_handler("notice"), nullptr);
    EXPECT_NE(find_msg_handler("WALLOPS"), nullptr);
}

namespace {
// Filled by the four callbacks below in the order they run, so one comparison checks which of them
// ran, how often and in what sequence.
std::vector<std::string> order;
void first_notice(const irc_source&, irc_args) { order.push_back("first"); }
void second_notice(const irc_source&, irc_args a) { order.push_back("second:" + a.back()); }
void first_hook(int n, irc_args) { order.push_back("hook1:" + std::to_string(n)); }
// a[2] is the first argument after source and command, which is "mon" in the numerics sent below.
void second_hook(int n, irc_args a) { order.push_back("hook2:" + std::to_string(n) + ":" + a[2]); }
}  // namespace

TEST_F(ParserTest, NoticeChainRunsNewestFirstAndDeleteUnlinks) {
    order.clear();
    notice_handler a{"a", nullptr, first_notice};
    notice_handler b{"b", nullptr, second_notice};
    add_notice_handler(a);
    add_notice_handler(b);
    parse_line(":irc.test NOTICE * :*** Notice -- hello");
    EXPECT_EQ(order, (strings{"second:*** Notice -- hello", "first"}));
    del_notice_handler(b);
    order.clear();
    parse_line(":irc.test NOTICE * :again");
    EXPECT_EQ(order, strings{"first"});
}

TEST_F(ParserTest, RegisteringAnEntryTwiceKeepsItOnce) {
    // A second start-up of the subsystems registers the same static entries
    // again; each list must still hold every entry once and end. The walks
    // are bounded so that a cycle fails the test instead of hanging it.
    notice_handler a{"a", nullptr, first_notice};
    numeric_hook h{nullptr, first_hook};
    // Two rounds stand for two start-ups; the second one adds entries that are already linked.
    for (int i = 0; i < 2; ++i) {
        add_notice_handler(a);
        add_numeric_hook(h);
        init_message_handlers();
    }
    // Stops counting at 100, so a result of 100 means that the list runs in a cycle or is far too
    // long.
    auto bounded_length = [](const auto* e) {
        std::size_t n = 0;
        for (; e && n < 100; e = e->next) ++n;
        return n;
    };
    // A bucket can hold other commands with the same hash, so only the rows named NOTICE are
    // counted.
    std::size_t notice_rows = 0;
    for (const msg_handler* e = registries().handlers[command_hash("NOTICE")]; e && notice_rows < 100; e = e->next)
        notice_rows += e->name == std::string_view("NOTICE") ? 1 : 0;
    // These are ASSERTs because parse_line below walks the same lists and might never return from
    // a cycle.
    ASSERT_EQ(notice_rows, 1u);
    ASSERT_LT(bounded_length(registries().notices), 100u);
    ASSERT_LT(bounded_length(registries().numerics), 100u);

    order.clear();
    parse_line(":irc.test NOTICE * :once");
    parse_line(":srv 999 mon x");
    EXPECT_EQ(order, (strings{"first", "hook1:999"}));
    // Both entries are local variables, so they are unlinked before they go out of scope.
    del_notice_handler(a);
    del_numeric_hook(h);
}

// Hooks run newest first and get the numeric as an int, so "001" arrives as 1. They do not replace
// the built-in handling: the server name is still taken from the source of the 001.
TEST_F(ParserTest, NumericHooksRunBeforeTheBuiltInReaction) {
    order.clear();
    numeric_hook h1{nullptr, first_hook};
    numeric_hook h2{nullptr, second_hook};
    add_numeric_hook(h1);
    add_numeric_hook(h2);
    parse_line(":srv 001 mon :Welcome mon!u@h");
    EXPECT_EQ(order, (strings{"hook2:1:mon", "hook1:1"}));
    EXPECT_EQ(state().link.server_name, "srv");
    del_numeric_hook(h2);
    order.clear();
    parse_line(":srv 999 mon x");
    EXPECT_EQ(order, strings{"hook1:999"});
    order.clear();
    parse_line(":srv 12x mon x");  // not three digits
    EXPECT_TRUE(order.empty());
}

// A registered PRIVMSG handler takes the line over completely, so the version reply is no longer
// sent. The handler sees the text at argv[3], after nick, command and target, with its \x01 marks
// still on.
TEST_F(ParserTest, ModuleHandlerForPrivmsgReplacesTheBuiltInHandling) {
    seen.clear();
    msg_handler module{"PRIVMSG", nullptr, record_line};
    parse_line(":joe!~j@h PRIVMSG mon :\x01VERSION\x01");
    EXPECT_EQ(sent().size(), 1u);  // the built-in reply
    add_msg_handler(module);
    parse_line(":joe!~j@h PRIVMSG mon :\x01VERSION\x01");
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].argv[3], "\x01VERSION\x01");
}
