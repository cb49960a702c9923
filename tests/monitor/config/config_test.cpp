/*
 * Runs the settings parser and writer inside the test process, on files in the fixture's
 * directory. Parsing fills a monitor_config and a text of problems, except that A: lines change
 * the shared fake_actions table, which SetUp installs before each test of the fixture. The save
 * tests go the other way: they change that table, call save_config and compare the file it leaves
 * at the path in state().config_path. Much of the rest is tables of odd input, where a bad
 * optional value falls back to a default while a missing required item makes the parse fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "monitor/config/config.hpp"
#include "tests/monitor/fake_actions.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::fake_actions;
using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

namespace {

// The smallest text that parses: nick, user, ircname, server with port, and oper with password. It
// ends in a newline so that tests can append lines to it directly, and it has no A: line, so
// reading it leaves the action table alone.
const std::string complete = "N:mon\nU:monuser\nI:the monitor\nS:irc.example:6667:linkpw\nO:monoper:operpw\n";

class Config : public MonitorTest {
protected:
    // The override replaces the base version, so it has to call it. The action table must be in
    // place before a parse, because A: lines are matched against the names in it.
    void SetUp() override {
        MonitorTest::SetUp();
        monitor_test::install_fake_actions();
    }
    /// Parses `text` as etc/noctua.cf.
    bool parse(const std::string& text, monitor_config& c, std::string& problems) {
        // Written through dir_ but read by a relative path, so this works only while dir_ is the
        // working directory. A second call replaces the file, which lets the tables below parse
        // one text after another.
        dir_.write("etc/noctua.cf", text);
        return parse_config_file("etc/noctua.cf", c, problems);
    }
};

}  // namespace

TEST_F(Config, CompleteFileFillsEverySetting) {
    monitor_config c;
    std::string problems;
    // The comment with colons, the empty line and the W: and X: lines must neither set anything
    // nor make the parse fail.
    ASSERT_TRUE(parse(complete +
                          "# a comment: with colons\n\n"
                          "C:#chan:key\nV:vhost.example\nF:etc/other.pid\nL:etc/users\nE:yes\n"
                          "M:contact:us:now:\nW:ignored\nX:unknown\nR:services.example:OperServ@services.example\n",
                      c, problems))
        << problems;
    EXPECT_EQ(c.nick, "mon");
    EXPECT_EQ(c.user_name, "monuser");
    EXPECT_EQ(c.ircname, "the monitor");
    EXPECT_EQ(c.server_host, "irc.example");
    EXPECT_EQ(c.server_port, "6667");
    EXPECT_EQ(c.server_password, "linkpw");
    EXPECT_EQ(c.oper_nick, "monoper");
    EXPECT_EQ(c.oper_password, "operpw");
    EXPECT_EQ(c.channel, "#chan");
    EXPECT_EQ(c.channel_key, "key");
    EXPECT_EQ(c.virtual_host, "vhost.example");
    EXPECT_EQ(c.pid_file, "etc/other.pid");
    EXPECT_EQ(c.userlist_path, "etc/users");
    EXPECT_EQ(c.last_log_flag, "yes");
    // The colons between the parts of M: are kept as text, while the one at the end is dropped.
    EXPECT_EQ(c.stats_p_message, "contact:us:now");
    EXPECT_EQ(c.services_server, "services.example");
    EXPECT_EQ(c.services_address, "OperServ@services.example");
}

TEST_F(Config, ServerAndVirtualHostTakeBracketedIpv6Addresses) {
    struct Case {
        std::string lines;
        std::string host, port, password, vhost;
    };
    // Brackets keep the colons of an address from splitting it, and are themselves removed.
    // Without a closing bracket the text splits at each colon and empty parts are skipped:
    // "[::1:6667:pw" becomes "[", "1", "6667", "pw", hence host "[", port "1" and password "6667".
    // A password also ends at the next colon, so "a:b" gives "a".
    const Case cases[] = {
        {"S:[::1]:6667:pw\nV:[2001:db8::1]\n", "::1", "6667", "pw", "2001:db8::1"},
        {"s:[2001:db8::5]:6668\nv:[::1]\n", "2001:db8::5", "6668", "", "::1"},
        {"S:[10.1.2.3]:6667:pw\n", "10.1.2.3", "6667", "pw", ""},
        {"S:irc.example:6667:a:b\nV:vhost.example\n", "irc.example", "6667", "a", "vhost.example"},
        // An unclosed bracket is no address: the fields split as always.
        {"S:[::1:6667:pw\n", "[", "1", "6667", ""},
    };
    for (const auto& c : cases) {
        monitor_config config;
        std::string problems;
        // The required items are spelled out here instead of using `complete`, since each case
        // brings its own S: line.
        parse("N:mon\nU:u\nI:i\nO:o:p\n" + c.lines, config, problems);
        EXPECT_EQ(config.server_host, c.host) << c.lines;
        EXPECT_EQ(config.server_port, c.port) << c.lines;
        EXPECT_EQ(config.server_password, c.password) << c.lines;
        EXPECT_EQ(config.virtual_host, c.vhost) << c.lines;
    }
}

TEST_F(Config, Ipv6PrefixStaysWhereTheServerBansBy) {
    struct Case {
        const char* line;
        int prefix;
    };
    // Numbers are held between 48 and 64: 32 and -1 become 48, and 128 becomes 64. Text that is
    // not wholly a number leaves 64, the value without a P: line, so "60x" is not read as 60.
    const Case cases[] = {{"", 64}, {"P:56\n", 56}, {"p:48\n", 48}, {"P:32\n", 48},
                          {"P:128\n", 64}, {"P:abc\n", 64}, {"P:60x\n", 64}, {"P:-1\n", 48}};
    for (const auto& c : cases) {
        monitor_config config;
        std::string problems;
        // An odd P: value must not stop the start, so the parse succeeds in every case.
        ASSERT_TRUE(parse(complete + c.line, config, problems)) << problems;
        EXPECT_EQ(config.ipv6_prefix, c.prefix) << c.line;
    }
}

TEST_F(Config, ServerPaceNeedsTwoPositiveNumbers) {
    struct Case {
        const char* line;
        int lines;
        int seconds;
    };
    // Both numbers must be whole, positive and not too large, or neither is kept: "Q:5:0" gives 0
    // and 0, not 5 and 0. In "Q::2" the empty first field does not count as a number either.
    const Case cases[] = {{"", 0, 0},          {"Q:5:2\n", 5, 2},   {"q:1:1\n", 1, 1},
                          {"Q:0:2\n", 0, 0},    {"Q:5:0\n", 0, 0},   {"Q:5\n", 0, 0},
                          {"Q:-5:2\n", 0, 0},   {"Q:5x:2\n", 0, 0},  {"Q:5:2s\n", 0, 0},
                          {"Q:9999999:2\n", 0, 0}, {"Q::2\n", 0, 0}};
    for (const auto& c : cases) {
        monitor_config config;
        std::string problems;
        ASSERT_TRUE(parse(complete + c.line, config, problems)) << problems;
        EXPECT_EQ(config.server_pace.lines, c.lines) << c.line;
        EXPECT_EQ(config.server_pace.seconds, c.seconds) << c.line;
        // paced() has to agree with the numbers, so that a refused line means no pace at all and
        // not a pace of zero lines.
        EXPECT_EQ(config.server_pace.paced(), c.lines > 0) << c.line;
    }
}

TEST_F(Config, DccPortRangeIsKeptOnlyWhenItMakesSense) {
    struct Case {
        const char* line;
        int low, high;  // 0: the default range
    };
    // Both ends must lie within 1024 to 65535 and may be equal. One bad end discards the pair:
    // "D:1023:2000" gives 0 and 0 although 2000 alone would do.
    const Case cases[] = {{"", 0, 0},
                          {"D:40000:40100\n", 40000, 40100},
                          {"d:2000:2000\n", 2000, 2000},
                          {"D:1024:65535\n", 1024, 65535},
                          {"D:1023:2000\n", 0, 0},  // below the ports offers may use
                          {"D:3000:2000\n", 0, 0},
                          {"D:2000:65536\n", 0, 0},
                          {"D:2000\n", 0, 0},
                          {"D:2000:30x\n", 0, 0},
                          {"D:abc:def\n", 0, 0}};
    for (const auto& c : cases) {
        monitor_config config;
        std::string problems;
        // A bad range still parses, with the default range in force. The same "D:3000:2000" makes
        // noctua -t exit with 1, so the two ways of reading differ in strictness on purpose of
        // their callers, not in the values accepted.
        ASSERT_TRUE(parse(complete + c.line, config, problems)) << problems;
        EXPECT_EQ(config.dcc_first_port, c.low) << c.line;
        EXPECT_EQ(config.dcc_last_port, c.high) << c.line;
    }
}

TEST_F(Config, LettersAreCaseInsensitiveAndFieldsBounded) {
    monitor_config c;
    std::string problems;
    // Overlong values are cut, not refused. The nick keeps 9 characters, "averyvery"; the user
    // name keeps 79 of its 100; the services server keeps 79 as well, which is "s." and 77 more.
    ASSERT_TRUE(parse("n:averyverylongnick\nu:" + std::string(100, 'u') +
                          "\ni:x\ns:h:1\no:a:b\nc:#c\nr:s." + std::string(100, 's') + "\n",
                      c, problems))
        << problems;
    // Without an address the services are never asked.
    EXPECT_EQ(c.services_server, "s." + std::string(77, 's'));
    EXPECT_EQ(c.services_address, "");
    EXPECT_EQ(c.nick, "averyvery");
    EXPECT_EQ(c.user_name, std::string(79, 'u'));
    EXPECT_EQ(c.channel, "#c");
    EXPECT_EQ(c.channel_key, "");
    EXPECT_EQ(c.server_password, "");
    // There is no L: line in the text, so this is the default path.
    EXPECT_EQ(c.userlist_path, "etc/userlist.cf");
}

TEST_F(Config, EveryMissingItemIsNamedInOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::string problems;
    };
    const std::string in = " in etc/noctua.cf\n";
    // The order is that of the parser's checks and not of the lines in the file. A missing S: or
    // O: line yields two messages, one for each value the line would have held.
    const std::string all = "I need a username (U:)" + in + "I need an opernick (O:)" + in +
                            "I need an operpass (O:)" + in + "I need a server (S:)" + in +
                            "I need a port in the server line (S:)" + in + "I need an ircname (I:)" + in +
                            "I need a nick (N:)" + in;
    // The commented-out items show that "#N:mon" does not count as a nick. The last case has all
    // required items and still fails: unlike a bad D: or P: line, a wrong R: line is not passed
    // over.
    const Case cases[] = {
        {"empty", "", all},
        {"only comments", "#N:mon\n#U:u\n#I:i\n#S:h:1\n#O:a:b\n", all},
        {"no port", "N:mon\nU:u\nI:i\nS:irc.example\nO:a:b\n", "I need a port in the server line (S:)" + in},
        {"no oper password", "N:mon\nU:u\nI:i\nS:h:1\nO:a\n", "I need an operpass (O:)" + in},
        {"no nick", "U:u\nI:i\nS:h:1\nO:a:b\n", "I need a nick (N:)" + in},
        {"no user", "N:n\nI:i\nS:h:1\nO:a:b\n", "I need a username (U:)" + in},
        {"no ircname", "N:n\nU:u\nS:h:1\nO:a:b\n", "I need an ircname (I:)" + in},
        {"no oper line", "N:n\nU:u\nI:i\nS:h:1\n", "I need an opernick (O:)" + in + "I need an operpass (O:)" + in},
        // The services are a server: a nick there would let anyone holding
        // it pass for them.
        {"a nick as the services", "N:n\nU:u\nI:i\nS:h:1\nO:a:b\nR:OperServ:OperServ@services.example.net\n",
         "The R: line of etc/noctua.cf names the services server first, and OperServ is no server name (for "
         "example R:services.example.net:OperServ@services.example.net)\n"},
    };
    for (const auto& c : cases) {
        monitor_config config;
        std::string problems;
        EXPECT_FALSE(parse(c.text, config, problems)) << c.name;
        // Compares the whole text, so a surplus message or a changed order fails as much as a
        // missing one.
        EXPECT_EQ(problems, c.problems) << c.name;
    }
}

TEST_F(Config, MissingFileSaysWhoIAm) {
    monitor_config c;
    std::string problems;
    // Calls the parser directly, because the parse() helper would create the file first.
    EXPECT_FALSE(parse_config_file("etc/none.cf", c, problems));
    EXPECT_EQ(problems, "GACK! I don't know who I am or anything!!\nnoctua can't find etc/none.cf file\n");
}

TEST_F(Config, MalformedLinesAreIgnored) {
    monitor_config c;
    std::string problems;
    // The bad lines come after `complete`, so a bare "S" that cleared the server would be noticed
    // below. The rest tries lines with nothing but colons, an unknown action, a line of 2000
    // characters without a colon, and bytes outside ASCII.
    ASSERT_TRUE(parse(complete + ":::\nA\nA:\nA:nosuchaction:kline:x\nS\n" + std::string(2000, 'Q') + "\n" +
                          "\x01\xff:\n",
                      c, problems))
        << problems;
    // A letter without fields changes nothing.
    EXPECT_EQ(c.server_host, "irc.example");
    EXPECT_EQ(c.server_port, "6667");
}

TEST_F(Config, ActionLinesSetMethodDurationAndReason) {
    monitor_config c;
    std::string problems;
    // Letters and action names match in either case. The words and numbers of the second field may
    // come in any order: the duration follows the method in the first line and precedes it in the
    // third.
    ASSERT_TRUE(parse(complete +
                          "A:clone:kline 30 dccwarn:Clones here\n"
                          "A:FLOOD:ircwarn\n"
                          "a:cflood:60 90 tkline bogus\n",
                      c, problems));
    // The table is addressed by position: 0 is cflood, 1 is flood and 2 is clone.
    EXPECT_EQ(fake_actions[2].method, METHOD_KLINE | METHOD_DCCWARN);
    EXPECT_EQ(fake_actions[2].ktime, 30);
    EXPECT_EQ(fake_actions[2].reason, "Clones here");
    // The methods of a line replace the old ones. The entry starts with ircwarn and dccwarn, and
    // after "ircwarn" alone dccwarn is gone.
    EXPECT_EQ(fake_actions[1].method, METHOD_IRCWARN);
    EXPECT_EQ(fake_actions[1].ktime, 0);
    // The line gave no reason, so the one already in the table stays.
    EXPECT_EQ(fake_actions[1].reason, "Flooding is prohibited");
    // Only the first non-zero number is the duration; later numbers and
    // unknown words add nothing.
    EXPECT_EQ(fake_actions[0].method, METHOD_TKLINE);
    EXPECT_EQ(fake_actions[0].ktime, 60);
}

TEST(MethodWords, Table) {
    EXPECT_EQ(method_words(0), "");
    EXPECT_EQ(method_words(METHOD_DCCWARN | METHOD_IRCWARN), "ircwarn dccwarn ");
    // 31 is 1+2+4+8+16, all five method bits. The words come in a fixed order, each followed by a
    // space, including the last.
    EXPECT_EQ(method_words(31), "ircwarn dccwarn dline kline tkline ");
    EXPECT_EQ(method_bit("KLine"), METHOD_KLINE);
    // Only a whole word matches. An unknown one gives 0, which adds nothing when the bits are
    // combined.
    EXPECT_EQ(method_bit("klines"), 0);
}

TEST_F(Config, SaveRewritesActionLinesInPlaceAndAppendsTheRest) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    const std::string original = "# my settings: keep me\n" + complete +
                                 "A:clone:kline:old reason\n"
                                 "C:#chan:key\n"
                                 "A:nosuch:kline:gone\n"
                                 "A:clone:dline:duplicate\n";
    // The text is written but not parsed, so the table keeps its installed values apart from the
    // entry changed next. What save_config writes for an action comes from the table, not from the
    // old line.
    dir_.write("etc/noctua.cf", original);
    fake_actions[2].method = METHOD_KLINE | METHOD_IRCWARN;
    fake_actions[2].ktime = 15;
    fake_actions[2].reason = "Clones";
    save_config();
    // A save that works sends the operators nothing.
    EXPECT_EQ(oper.received(), "");
    // The first clone line is rewritten where it stood; the duplicate and the line for the unknown
    // action disappear. cflood and flood had no line and are added at the end in table order. The
    // two spaces before the number are the one that ends the method words and a separator.
    EXPECT_EQ(file("etc/noctua.cf"), "# my settings: keep me\n" + complete +
                                         "A:clone:ircwarn kline  15:Clones\n"
                                         "C:#chan:key\n"
                                         "A:cflood:ircwarn dccwarn  0:Connection flooding\n"
                                         "A:flood:ircwarn dccwarn  0:Flooding is prohibited\n");
    struct stat st {};
    ASSERT_EQ(stat("etc/noctua.cf", &st), 0);
    // The file holds the link and oper passwords, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // What was saved reads back to the same settings.
    monitor_config c;
    std::string problems;
    // Overwrites the entry with other values first, so that the checks below can pass only if the
    // file was really read.
    fake_actions[2] = {"clone", 3, 0, "x"};
    ASSERT_TRUE(parse_config_file("etc/noctua.cf", c, problems));
    EXPECT_EQ(fake_actions[2].method, METHOD_KLINE | METHOD_IRCWARN);
    EXPECT_EQ(fake_actions[2].ktime, 15);
    EXPECT_EQ(fake_actions[2].reason, "Clones");
}

TEST_F(Config, SaveWritesTheFileGivenWithDashF) {
    dir_.write("etc/noctua.cf", "# the default file\n" + complete);
    dir_.write("etc/other.cf", complete);
    fake_actions[2].method = METHOD_DLINE;
    fake_actions[2].ktime = 0;
    fake_actions[2].reason = "Clones";
    state().config_path = "etc/other.cf";  // as -f etc/other.cf sets it
    // `complete` has no A: line, so this read leaves the dline setting made above for save_config
    // to write.
    read_config("etc/other.cf");
    save_config();
    EXPECT_EQ(file("etc/other.cf"), complete + "A:cflood:ircwarn dccwarn  0:Connection flooding\n" +
                                         "A:flood:ircwarn dccwarn  0:Flooding is prohibited\n"
                                         "A:clone:dline  0:Clones\n");
    // With another path set, the default file must stay untouched byte for byte.
    EXPECT_EQ(file("etc/noctua.cf"), "# the default file\n" + complete);
    // The next start with the same -f reads the change.
    fake_actions[2] = {"clone", 3, 0, "x"};
    read_config("etc/other.cf");
    EXPECT_EQ(fake_actions[2].method, METHOD_DLINE);
    // An absolute -f path outside the directory works the same way.
    const std::string elsewhere = (dir_.path() / "elsewhere.cf").string();
    dir_.write("elsewhere.cf", complete);
    state().config_path = elsewhere;
    // The dline written here comes from the table, which the read of etc/other.cf has just
    // restored.
    save_config();
    EXPECT_NE(file("elsewhere.cf").find("A:clone:dline  0:Clones\n"), std::string::npos);
}

TEST_F(Config, SaveWithoutAFileTellsTheOpersAndWritesNothing) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    // Saving edits an existing file, so a missing one is reported to the operators with the
    // system's error text and is not created.
    save_config();
    EXPECT_EQ(oper.received(), "Couldn't open etc/noctua.cf: No such file or directory\n");
    EXPECT_FALSE(exists("etc/noctua.cf"));
}

TEST_F(Config, SaveLeavesTheFileAloneWhenTheNewOneCannotBeCreated) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    // The new content goes to a file named after the original plus the process id. save_config
    // runs in this process, so the test can work out the name from getpid() and occupy it.
    dir_.write("etc/noctua.cf", complete);
    // A leftover of the same name blocks the exclusive create.
    dir_.write(fmt::format("etc/noctua.cf.{}", getpid()), "stale");
    save_config();
    // The name in the message goes on after the dot with the process id; searching for the part
    // before it avoids repeating the number.
    EXPECT_NE(oper.received().find("Couldn't open etc/noctua.cf."), std::string::npos);
    // The failure comes before the old file is touched, so the settings survive a save that cannot
    // finish.
    EXPECT_EQ(file("etc/noctua.cf"), complete);
}
