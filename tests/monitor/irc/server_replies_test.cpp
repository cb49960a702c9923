// The monitor's own reactions to raw server lines: numerics, PING, ERROR
// and the built-in handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/core/events.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;
using monitor_test::PeerConnection;
using strings = std::vector<std::string>;

// The own nick comes from the last word of the welcome text, cut at "!", and not from the target
// parameter: "x" is addressed but "single" is learned. It is held to nine characters, so
// "averylongnick" becomes "averylong". The server name is the prefix of the line.
TEST_F(ParserTest, WelcomeLearnsOwnNickAndServerName) {
    struct Case {
        std::string line;
        std::string nick, server;
    };
    const Case cases[] = {
        {":srv 001 mon :Welcome to the TestNet Internet Relay Chat Network mon!user@host", "mon", "srv"},
        {":irc.test 001 x :Welcome averylongnick!~u@h", "averylong", "irc.test"},
        {":irc.test 001 x :single", "single", "irc.test"},
    };
    for (const auto& c : cases) {
        parse_line(c.line);
        EXPECT_EQ(state().link.own_nick, c.nick) << c.line;
        EXPECT_EQ(state().link.server_name, c.server) << c.line;
    }
}

// The version word of 004 settles both fields. "hybrid" may stand anywhere in it, so the 2.8 in
// "2.8/hybrid-6.3.1" is passed over and 6 is taken, while ratbox counts as hybrid 7.
TEST_F(ParserTest, ServerKindFrom004) {
    struct Case {
        std::string version;
        bool hybrid;
        int version_number;
    };
    const Case cases[] = {
        {"hybrid-7.0", true, 7},
        {"2.8/hybrid-6.3.1", true, 6},
        {"hybrid-5.3", true, 5},
        {"ircd-ratbox-1.2", true, 7},
        {"u2.10.11", false, 3},
        {"hybrid", true, 3},                        // too short to hold a version
        // The first number after "hybrid-", past a packaging epoch "N:";
        // 8 and later are all 8.
        {"ircd-hybrid-1:8.2.43+dfsg.1-1", true, 8},
        {"ircd-hybrid-8.2.43", true, 8},
        {"ircd-hybrid-10.0", true, 8},
        {"ircd-hybrid-2:7.2.3", true, 7},
        {"ircd-hybrid-4.1", true, 3},   // too old to be known: unchanged
        {"ircd-hybrid-1:", true, 3},    // epoch without a version
        {"ircd-hybrid-x8", true, 3},    // no number after the dash
        {"hybrid-", true, 3},
    };
    for (const auto& c : cases) {
        // Starting from version 3 makes an expected 3 mean that the parser left the number alone.
        // Without the reset, an 8 from an earlier case would still be there for "hybrid-x8".
        state().server = server_kind{false, 3};
        state().link.opered = true;  // no oper-up here
        parse_line(":irc.test 004 mon irc.test " + c.version + " oiws biklmnopstv");
        EXPECT_EQ(state().server.hybrid, c.hybrid) << c.version;
        EXPECT_EQ(state().server.version, c.version_number) << c.version;
    }
    EXPECT_TRUE(sent().empty());
}

// 004 is the point where the link asks for operator rights and enters its channel. An empty
// channel drops only the JOIN; a link already opered sends none of the three lines.
TEST_F(ParserTest, Reply004OpersUpAndJoinsUnlessOpered) {
    int cleared = 0;
    // A static pointer can be used inside the lambda without a capture, which keeps the hook
    // captureless while it still counts in this test's local variable.
    static int* counter = &cleared;
    reply_hooks().clear_nick_flood = [] { ++*counter; };
    state().config.channel = "#ops";
    state().config.channel_key = "sekrit";
    parse_line(":irc.test 004 mon irc.test hybrid-7.0 oiws biklmnopstv");
    EXPECT_EQ(sent(), (strings{"OPER monitor operpass", "VERSION", "JOIN #ops sekrit"}));
    EXPECT_EQ(cleared, 1);
    state().config.channel.clear();
    parse_line(":irc.test 004 mon irc.test hybrid-7.0 oiws biklmnopstv");
    // sent() hands over only what was written since its previous call, so the lines of the first
    // 004 do not show up again here.
    EXPECT_EQ(sent(), (strings{"OPER monitor operpass", "VERSION"}));
    state().link.opered = true;
    parse_line(":irc.test 004 mon irc.test hybrid-7.0 oiws biklmnopstv");
    EXPECT_TRUE(sent().empty());
}

// The timeout is twice the first number after the class name, plus 15: 90 gives 2 * 90 + 15 = 195,
// and 10 gives 35. The cases share one state and depend on their order: the last expects 35
// because the line before it set that value.
TEST_F(ParserTest, YLineOfOwnClassSetsLinkTimeout) {
    state().link.own_class = "opers";
    struct Case {
        std::string line;
        int expected;
    };
    const Case cases[] = {
        {":irc.test 218 mon Y users 120 600 50 8388608 8000 16 0/0 0/0 active", 0},  // another class
        {":irc.test 218 mon Y opers 90 600 50 8388608 8000 16 0/0 0/0 active", 195},
        {":irc.test 218 mon Y OPERS 10 600", 35},  // class compared without case
        {":irc.test 218 mon Y opers", 35},         // too short: unchanged
    };
    for (const auto& c : cases) {
        parse_line(c.line);
        EXPECT_EQ(state().link.link_timeout, c.expected) << c.line;
    }
}

TEST_F(ParserTest, ServerOLineAddsOperAndExemption) {
    parse_line(":irc.test 243 mon O *@127.0.0.* * boss ABCDEF opers");
    EXPECT_EQ(is_oper("anyone", "127.0.0.5"), 1);
    EXPECT_EQ(is_oper("anyone", "10.0.0.5"), 0);
    EXPECT_EQ(is_exempt("anyone", "127.0.0.5", 3), 1);
    ASSERT_NE(find_oper_entry("boss"), nullptr);
    EXPECT_TRUE(find_oper_entry("boss")->password.empty());
}

TEST_F(ParserTest, OperedSetsModesReloadsAndStartsATrace) {
    state().config.userlist_path = "etc/userlist.cf";
    // This record stands for what was known before opering. It must be gone afterwards, since the
    // TRACE requested at the end builds the table anew.
    add_user(monitor_test::client("old", "~o", "old.example.com", "10.0.0.1"), true);
    state().server = server_kind{true, 7};
    // Moving the clock first ties opered_time to the moment of the 381 rather than to a time set
    // at startup.
    set_time(state().now + 100);
    parse_line(":irc.test 381 mon :You are now an IRC operator");
    EXPECT_TRUE(state().link.opered);
    EXPECT_EQ(state().opered_time, state().now);
    EXPECT_TRUE(state().link.trace_in_progress);
    EXPECT_EQ(user_tables().record_count, 0u);
    EXPECT_EQ(sent(), (strings{"MODE mon :+bcdfknrswxyzl", "STATS Y", "STATS O", "STATS I", "TRACE"}));
}

// The version matters only for a hybrid server: {false, 7} gets the FLAGS form although {true, 7}
// gets a MODE. Among hybrids, 6 and 7 share one mode string, 8 has its own, and 5 or an unknown 0
// fall back to FLAGS.
TEST_F(ParserTest, OperModesDependOnServerKind) {
    struct Case {
        server_kind kind;
        std::string expected;
    };
    const Case cases[] = {
        {{true, 8}, "MODE mon :+cefjklnswXy"},
        {{true, 6}, "MODE mon :+bcdfknrswxyzl"},
        {{true, 7}, "MODE mon :+bcdfknrswxyzl"},
        {{true, 5}, "FLAGS +ALL"},
        {{true, 0}, "FLAGS +ALL"},
        {{false, 7}, "FLAGS +ALL"},
    };
    for (const auto& c : cases) {
        state().server = c.kind;
        set_oper_modes("mon");
        EXPECT_EQ(sent(), strings{c.expected}) << c.kind.hybrid << c.kind.version;
    }
}

TEST_F(ParserTest, FatalRepliesCloseTheLink) {
    for (const std::string numeric : {"451", "464", "491"}) {
        // Starting with a fresh event table keeps the reconnect scheduled for one numeric from
        // satisfying the check for the next.
        init_events();
        // The reply closes the connection, so the next numeric needs a new peer, and link.server
        // has to be pointed at it again.
        server_.emplace(KIND_SERVER);
        state().link.server = server_->conn;
        state().link.opered = true;
        parse_line(":irc.test " + numeric + " mon :go away");
        EXPECT_GE(find_event(reconnect, 0), 0) << numeric;
        EXPECT_FALSE(state().link.opered) << numeric;
        // The monitor closes the socket itself: the server would keep it.
        EXPECT_EQ(state().link.server, nullptr) << numeric;
        EXPECT_EQ(server_->conn->kind, KIND_FREE) << numeric;
        EXPECT_TRUE(server_->closed_by_monitor()) << numeric;
    }
}

// The four refusals empty channel_joined, so the monitor does not believe it sits in a channel it
// could not enter. 476 is the counterexample and leaves the name as it was.
TEST_F(ParserTest, JoinFailuresForgetTheChannel) {
    for (const std::string numeric : {"471", "473", "474", "475"}) {
        state().link.channel_joined = "#ops";
        parse_line(":irc.test " + numeric + " mon #ops :Cannot join channel");
        EXPECT_EQ(state().link.channel_joined, "") << numeric;
    }
    state().link.channel_joined = "#ops";
    parse_line(":irc.test 476 mon #ops :Bad channel mask");
    EXPECT_EQ(state().link.channel_joined, "#ops");
}

// The flag is raised when the monitor opers and sends its TRACE; the 209 class summary lowers it.
TEST_F(ParserTest, TraceEndClearsTheCollectionFlag) {
    state().link.trace_in_progress = true;
    parse_line(":irc.test 209 mon Class users 3");
    EXPECT_FALSE(state().link.trace_in_progress);
}

// The argument is echoed as it came, with or without its colon, and a server prefix before PING
// makes no difference.
TEST_F(ParserTest, PingIsAnsweredWithItsArgumentColonKept) {
    feed({":irc.test PING :irc.test", "PING :srv", "PING token"});
    EXPECT_EQ(sent(), (strings{"PONG :irc.test", "PONG :srv", "PONG token"}));
}

// The text is compared with its case: "Closing Link" schedules a reconnect, "Closing link" does
// not, and neither does an ERROR with other wording.
TEST_F(ParserTest, ErrorClosingLinkEndsTheLink) {
    struct Case {
        std::string line;
        bool closes;
    };
    const Case cases[] = {
        {"ERROR :Closing Link: 127.0.0.1 (Ping timeout: 10 seconds)", true},
        // The next registration starts from the N: nick again: nothing is
        // sent on the closing link.
        {"ERROR :Closing Link: 127.0.0.1 (Nick collision)", true},
        {"ERROR :You have been warned.", false},  // (a d-line ends the monitor: see the hybrid 8 tests)
        {"ERROR :Closing link: lower case", false},
    };
    for (const auto& c : cases) {
        // Clears a reconnect left by an earlier case, which would otherwise make the cases that
        // must not close fail.
        init_events();
        state().link.own_nick = "mon";
        parse_line(c.line);
        EXPECT_EQ(find_event(reconnect, 0) >= 0, c.closes) << c.line;
        EXPECT_TRUE(sent().empty()) << c.line;
        EXPECT_EQ(state().link.own_nick, "mon") << c.line;
    }
}

// The prefix nick decides whether a NICK or JOIN concerns the monitor. The channel is taken from
// the JOIN itself, so even one that is not configured is recorded.
TEST_F(ParserTest, NickAndJoinFollowOnlyTheMonitor) {
    feed({":other!o@h NICK :stolen", ":mon!~mon@127.0.0.1 JOIN :#elsewhere"});
    EXPECT_EQ(state().link.own_nick, "mon");
    EXPECT_EQ(state().link.channel_joined, "#elsewhere");
    feed({":other!o@h JOIN :#no", ":mon!~mon@127.0.0.1 NICK :averylongnewnick"});
    EXPECT_EQ(state().link.own_nick, "averylong");
    EXPECT_EQ(state().link.channel_joined, "#elsewhere");
    // The stored nick was cut to nine characters, and the prefix has to match that shortened form
    // for this change to be followed.
    feed({":averylong!~mon@h NICK back"});
    EXPECT_EQ(state().link.own_nick, "back");
}

// The kicked nick is compared with its case, so "MON" is somebody else. The JOIN uses the
// configured channel and key, and with no channel configured nothing is sent.
TEST_F(ParserTest, KickOfTheMonitorRejoinsAtOnce) {
    state().config.channel = "#ops";
    state().config.channel_key = "key";
    feed({":op!o@h KICK #ops someone :bye", ":op!o@h KICK #ops MON :case matters"});
    EXPECT_TRUE(sent().empty());
    feed({":op!o@h KICK #ops mon :bye"});
    EXPECT_EQ(sent(), strings{"JOIN #ops key"});
    state().config.channel.clear();
    feed({":op!o@h KICK #ops mon :bye"});
    EXPECT_TRUE(sent().empty());
}

// A leading "OPERWALL - ", "LOCOPS - " or "WALLOPS - " becomes the label of the relayed line; text
// without one is labelled WALLOPS. The sender is shown by nick alone, or by the whole prefix when
// a server speaks, and an empty text is still relayed.
TEST_F(ParserTest, WallopsAreRelayedToOpersWhoAskedForThem) {
    PeerConnection wallops(KIND_CHAT, FLAG_OPER | FLAG_WALLOPS);
    PeerConnection plain(KIND_CHAT, FLAG_OPER);
    feed({":boss!b@h WALLOPS :OPERWALL - one", ":boss!b@h WALLOPS :LOCOPS - two", ":boss!b@h WALLOPS :WALLOPS - three",
          ":boss!~b@h WALLOPS :plain text", ":irc.test WALLOPS :"});
    EXPECT_EQ(wallops.received(),
              "OPERWALL boss -> one\nLOCOPS boss -> two\nWALLOPS boss -> three\nWALLOPS boss -> plain text\n"
              "WALLOPS irc.test -> \n");
    // FLAG_OPER alone is not enough; the chat must also carry FLAG_WALLOPS.
    EXPECT_EQ(plain.received(), "");
}
