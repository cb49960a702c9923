// The action table, ban masks and `handle_action` (the `.actions` and
// `.action` commands: tests/monitor/commands/action_commands_test.cpp).
#include <gtest/gtest.h>

#include <fstream>

#include "monitor/detect/actions.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;


// The ACTION_ constants index this table directly, so the position of a built-in is part of its
// meaning: "clone" must sit at 5 because ACTION_CLONE is used as a subscript and, shifted into a
// bit, as an exemption flag. A new action may not be inserted between these nine. By default they
// warn on both paths, have no ban method and a ktime of 0.
TEST_F(DetectTest, BuiltInActionsKeepTheirOrder) {
    const char* names[] = {"cflood", "vclone", "flood", "link", "spam", "clone", "rclone", "nflood", "jupe"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(find_action(names[i]), i) << names[i];
        EXPECT_EQ(action_at(i)->method, METHOD_DCCWARN | METHOD_IRCWARN);
        EXPECT_EQ(action_at(i)->ktime, 0);
    }
    // Names are matched without regard to case, and a name that is not in the table gives nullopt
    // rather than a number.
    EXPECT_EQ(find_action("CLONE"), ACTION_CLONE);
    EXPECT_EQ(find_action("sclone"), std::nullopt);
    // A free slot (9) and an index outside the table (16, -1) both read as nullptr, so a caller
    // needs one test for both.
    EXPECT_EQ(action_at(9), nullptr);
    EXPECT_EQ(action_at(16), nullptr);
    EXPECT_EQ(action_at(-1), nullptr);
}

TEST_F(DetectTest, AddActionFillsFreeSlotsAndUpdatesExistingOnes) {
    // The built-ins fill slots 0 to 8, so the first new name gets 9 and the next 10.
    EXPECT_EQ(add_action("sclone", 0x321, "Clones on multiple servers"), 9);
    EXPECT_EQ(add_action("drone", 0x331, "Drones"), 10);
    // An existing name keeps its slot and method, takes the style, and
    // keeps its reason when none is given.
    detection().actions[ACTION_CLONE].method = METHOD_KLINE;
    // The lookup finds "clone" despite the capital, so this updates slot 5 instead of using a new
    // one. The empty reason leaves the old text in place, and the k-line method set just above
    // must survive the new style.
    EXPECT_EQ(add_action("Clone", 0x122, ""), ACTION_CLONE);
    EXPECT_EQ(action_at(ACTION_CLONE)->mask_style, 0x122);
    EXPECT_EQ(action_at(ACTION_CLONE)->reason, "Clones are prohibited");
    EXPECT_EQ(action_at(ACTION_CLONE)->method, METHOD_KLINE);
    // Slots are handed out in ascending order, so the returned index has to equal i until the
    // table is full.
    for (int i = 11; i < ACTION_SLOTS; ++i) EXPECT_EQ(add_action("extra" + std::to_string(i), 0x111, "x"), i);
    // A full table refuses the name with nullopt and stores nothing, which the lookup after it
    // confirms.
    EXPECT_EQ(add_action("onetoomany", 0x111, "x"), std::nullopt);
    EXPECT_EQ(find_action("onetoomany"), std::nullopt);
}

TEST_F(DetectTest, MaskStyles) {
    struct Case {
        std::int32_t style;
        std::string user;
        std::string host;
        // Nullopt means that no mask can be built: "localhost" under a widening style has neither
        // a dot nor a colon to widen from.
        std::optional<std::string> mask;
    };
    // Two limits apply here. The user keeps its last 11 characters behind the "*", so a
    // 12-character name loses its first letter. The whole mask is cut to 92 characters: "joe@"
    // takes 4, which leaves 88 of the 95 in the host.
    const Case cases[] = {
        {0x121, "joe", "dial1.example.com", "*joe@dial1.example.com"},
        {0x121, "~joe", "dial1.example.com", "~*@dial1.example.com"},
        {0x331, "joe", "dial1.example.com", "*@dial1.example.com"},
        {0x331, "~joe", "dial1.example.com", "*@dial1.example.com"},
        {0x122, "joe", "10.1.2.3", "*joe@10.1.2.*"},
        {0x122, "joe", "dial1.example.com", "*joe@*.example.com"},
        {0x122, "joe", "a:b", "*joe@*:b"},  // a name without a dot widens from its colon
        {0x122, "joe", "localhost", std::nullopt},
        {0x221, "~joe", "dial1.example.com", "*~joe@dial1.example.com"},
        {0x311, "joe", "dial1.example.com", "joe@dial1.example.com"},
        {0x111, "~joe", "dial1.example.com", "~*@dial1.example.com"},
        {0x121, "abcdefghijkl", "h.example.com", "*bcdefghijkl@h.example.com"},   // 12 characters
        {0x121, "abcdefghijk", "h.example.com", "*abcdefghijk@h.example.com"},    // 11 characters
        {0x121, "", "h.example.com", "*@h.example.com"},
        {0x111, "joe", std::string(95, 'h'), "joe@" + std::string(88, 'h')},  // cut to 92
    };
    for (const auto& c : cases) {
        detection().actions[ACTION_CLONE].mask_style = c.style;
        // No nick is passed, so the mask is built from the given user and host alone, without a
        // client in the tables.
        EXPECT_EQ(get_method_userhost(ACTION_CLONE, std::nullopt, c.user, c.host), c.mask)
            << std::hex << c.style << " " << c.user << "@" << c.host;
    }
}

// When the last style digit asks for widening, an IPv6 host becomes a network of the configured
// prefix, held between /48 and /64, so a setting of 128 still yields /64. An IPv4-mapped address
// is treated as the IPv4 address it carries and widens to "10.1.2.*".
TEST_F(DetectTest, MaskStylesOfIpv6Addresses) {
    struct Case {
        std::int32_t style;
        int prefix;
        std::string user;
        std::string host;
        std::optional<std::string> mask;
    };
    const Case cases[] = {
        // An address style gives the configured network, never /126 to /128.
        {0x122, 64, "joe", "2001:db8:1:2::5", "*joe@2001:db8:1:2::/64"},
        {0x122, 64, "~joe", "2001:DB8:1:2:0::5", "~*@2001:db8:1:2::/64"},
        {0x122, 48, "joe", "2001:db8:1:2::5", "*joe@2001:db8:1::/48"},
        {0x122, 128, "joe", "2001:db8:1:2::5", "*joe@2001:db8:1:2::/64"},  // kept within /48 to /64
        {0x122, 64, "joe", "fe80::1", "*joe@fe80::/64"},
        {0x122, 64, "joe", "::5", "*joe@0::/64"},
        {0x122, 64, "joe", "::ffff:10.1.2.3", "*joe@10.1.2.*"},
        // Other styles: the bare address, never beginning with ":".
        {0x331, 64, "joe", "2001:db8:1:2::5", "*@2001:db8:1:2::5"},
        {0x121, 64, "joe", "::5", "*joe@0::5"},
        {0x311, 64, "joe", "2001:db8::5", "joe@2001:db8::5"},
    };
    for (const auto& c : cases) {
        detection().actions[ACTION_CLONE].mask_style = c.style;
        // The prefix is set again for each case because the mask is computed from the
        // configuration at the time of the call.
        state().config.ipv6_prefix = c.prefix;
        EXPECT_EQ(get_method_userhost(ACTION_CLONE, std::nullopt, c.user, c.host), c.mask)
            << std::hex << c.style << std::dec << " /" << c.prefix << " " << c.user << "@" << c.host;
    }
}

// The clone action bans the single address and vclone its network. With /56, 2001:db8:1:2::5
// becomes 2001:db8:1:: because the prefix covers just the upper byte of the fourth group, 0002,
// and that byte is zero. The "0" before a leading "::" matters on the wire: an IRC parameter that
// starts with ":" swallows the rest of the line, so the reason would be lost in the address.
TEST_F(DetectTest, Ipv6DLinesNameTheAddressOrItsNetwork) {
    struct Case {
        const char* name;
        int action;
        int prefix;
        const char* ip;
        const char* line;
    };
    const Case cases[] = {
        {"bare", ACTION_CLONE, 64, "2001:DB8:1:2:0::5", "DLINE 2001:db8:1:2::5 :Clones are prohibited"},
        {"network", ACTION_VCLONE, 64, "2001:db8:1:2::5", "DLINE 2001:db8:1:2::/64 :V-hosted clones"},
        {"network /56", ACTION_VCLONE, 56, "2001:db8:1:2::5", "DLINE 2001:db8:1::/56 :V-hosted clones"},
        {"leading colon", ACTION_CLONE, 64, "::5", "DLINE 0::5 :Clones are prohibited"},
        {"leading colon network", ACTION_VCLONE, 64, "::5", "DLINE 0::/64 :V-hosted clones"},
    };
    for (const auto& c : cases) {
        Action& a = detection().actions[static_cast<std::size_t>(c.action)];
        a.method = METHOD_DLINE;
        state().config.ipv6_prefix = c.prefix;
        handle_action(c.action, "joe", "joe", "h.example.com", c.ip, std::nullopt);
        // Reading the server output also empties it. Otherwise the second case would see the first
        // D-line again.
        EXPECT_EQ(to_server(), lines{c.line}) << c.name;
    }
    // Without an address given, an IPv6 client of that host lends its own;
    // the unspecified address is none.
    state().config.ipv6_prefix = 64;
    detection().actions[ACTION_CLONE].method = METHOD_DLINE;
    connect("ann", "ann", "v6.example.com", "2001:DB8::7");
    connect("bob", "bob", "zero.example.com", "::");
    // Discards whatever the connects produced, so that the comparison below sees the output of the
    // two actions and nothing else.
    drain();
    // No client is called "x", so the address can come only from the client whose host equals the
    // one given. It is sent in its normal lower-case form.
    handle_action(ACTION_CLONE, "x", "joe", "v6.example.com", std::nullopt, std::nullopt);
    // Bob matches by host, but "::" does not count as an address, so the D-line falls back to a
    // K-line on the host.
    handle_action(ACTION_CLONE, "x", "bob", "zero.example.com", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"DLINE 2001:db8::7 :Clones are prohibited",
                                  "KLINE *@zero.example.com :Clones are prohibited"}));
}

// With user and host absent or empty, the mask is taken from the client holding the nick, compared
// without regard to case. The "~" in joe's stored user name is what selects "~*" here.
TEST_F(DetectTest, MaskOfAClientFoundByNick) {
    connect("joe", "~joe", "dial1.example.com", "10.1.2.3");
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, "joe", std::nullopt, std::nullopt), "~*@dial1.example.com");
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, "JOE", "", ""), "~*@dial1.example.com");
    // A nick is a nick: no wildcard finds a client.
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, "j*", "", ""), std::nullopt);
    // With joe connected, a wildcard match would find him. Nullopt shows that the nick is compared
    // literally.
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, "*", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, "ann", std::nullopt, std::nullopt), std::nullopt);
    // A user without a host is not enough to build a mask, and without a nick there is no client
    // to supply the rest.
    EXPECT_EQ(get_method_userhost(ACTION_CFLOOD, std::nullopt, "joe", std::nullopt), std::nullopt);
    // User and host are complete here, so the refusal comes from the slot alone.
    EXPECT_EQ(get_method_userhost(15, std::nullopt, "joe", "h"), std::nullopt);  // free slot
}

// Bad arguments are logged and end the call before any ban or warning is sent. The wildcard checks
// keep a "*" or "?" in the offender's own user or host from turning into a broad ban.
TEST_F(DetectTest, InvalidArgumentsNeverReachTheServer) {
    struct Case {
        int action;
        opt_text user;
        opt_text host;
        const char* logged;
    };
    const Case cases[] = {
        {16, "joe", "h.example.com", "handle_action: action is 16"},
        {-1, "joe", "h.example.com", "handle_action: action is -1"},
        {ACTION_CLONE, std::nullopt, "h.example.com", "handle_action(clone): username is NULL"},
        {ACTION_CLONE, "joe", std::nullopt, "handle_action(clone): host is NULL"},
        {ACTION_CLONE, "joe", "", "handle_action(clone): host is empty"},
        {ACTION_CLONE, "joe", "*.example.com", "handle_action(clone): host contains wildchars (*.example.com)"},
        {ACTION_CLONE, "j?e", "h.example.com", "handle_action(clone): user contains wildchars (j?e)"},
    };
    // A ban and both warnings are switched on, so silence in the loop proves that the argument
    // check stopped the call, not that there was nothing to do.
    detection().actions[ACTION_CLONE].method = METHOD_KLINE | METHOD_DCCWARN | METHOD_IRCWARN;
    for (const auto& c : cases) {
        // No client named joe is connected, so the nick cannot fill in a missing user or host and
        // the NULL checks are reached.
        handle_action(c.action, "joe", c.user, c.host, std::nullopt, std::nullopt);
        EXPECT_NE(warnings_log().find(c.logged), std::string::npos) << c.logged;
        EXPECT_EQ(to_server(), lines{}) << c.logged;
        EXPECT_EQ(to_warn(), lines{}) << c.logged;
    }
    // A method of 0 is refused with a log entry even when the arguments are valid. This differs
    // from an action that has warnings but no ban, which does run and reports "No actions taken".
    detection().actions[ACTION_CLONE].method = 0;
    handle_action(ACTION_CLONE, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
    EXPECT_NE(warnings_log().find("handle_action(clone): method field is 0"), std::string::npos);
    EXPECT_EQ(to_server(), lines{});
}

// When several ban methods are set, one ban goes out: kline comes before tkline, and tkline before
// dline. In "tkline kept" a D-line tried first would have found no address and fallen back to a
// K-line without minutes.
TEST_F(DetectTest, BansByMethod) {
    struct Case {
        const char* name;
        int action;
        std::int32_t method;
        std::int32_t ktime;
        const char* ip;
        lines server;
        const char* text;
        // The time is corrected in the table itself, not just in the line sent: 0 becomes 60,
        // 20000 becomes 14400, and 30 stays as it is.
        std::int32_t ktime_after;
    };
    const Case cases[] = {
        {"kline", ACTION_CLONE, METHOD_KLINE, 0, nullptr, {"KLINE *@h.example.com :Clones are prohibited"},
         "Permanent k-line of *@h.example.com", 0},
        {"kline wins", ACTION_CLONE, METHOD_KLINE | METHOD_TKLINE | METHOD_DLINE, 0, "10.1.2.3",
         {"KLINE *@h.example.com :Clones are prohibited"}, "Permanent k-line of *@h.example.com", 0},
        {"tkline default", ACTION_CLONE, METHOD_TKLINE, 0, nullptr,
         {"KLINE 60 *@h.example.com :Clones are prohibited"}, "60 minutes temporary k-line of *@h.example.com", 60},
        {"tkline cap", ACTION_CLONE, METHOD_TKLINE, 20000, nullptr,
         {"KLINE 14400 *@h.example.com :Clones are prohibited"},
         "14400 minutes temporary k-line of *@h.example.com", 14400},
        {"tkline kept", ACTION_CLONE, METHOD_TKLINE | METHOD_DLINE, 30, nullptr,
         {"KLINE 30 *@h.example.com :Clones are prohibited"}, "30 minutes temporary k-line of *@h.example.com", 30},
        {"dline", ACTION_CLONE, METHOD_DLINE, 0, "10.1.2.3", {"DLINE 10.1.2.3 :Clones are prohibited"},
         "D-line of 10.1.2.3", 0},
        {"dline widened", ACTION_VCLONE, METHOD_DLINE, 0, "10.1.2.3", {"DLINE 10.1.2.* :V-hosted clones"},
         "D-line of 10.1.2.*", 0},
        {"warn only", ACTION_CLONE, 0, 0, nullptr, {}, "No actions taken", 0},
    };
    for (const auto& c : cases) {
        Action& a = detection().actions[static_cast<std::size_t>(c.action)];
        // Adding the DCC warning lets the report be checked for every case, and leaving out the
        // IRC one keeps a PRIVMSG out of the expected server lines.
        a.method = c.method | METHOD_DCCWARN;
        // Must be set for each case, because the one before may have written a corrected time back
        // into the same action.
        a.ktime = c.ktime;
        // A null ip in the table stands for "no address given" and is passed as nullopt, not
        // converted to text.
        handle_action(c.action, "joe", "joe", "h.example.com", c.ip ? opt_text(c.ip) : std::nullopt,
                      std::nullopt);
        EXPECT_EQ(to_server(), c.server) << c.name;
        EXPECT_EQ(to_warn(), (lines{fmt::format("*** {} violation from joe (joe@h.example.com): {}", a.name, c.text)}))
            << c.name;
        EXPECT_EQ(a.ktime, c.ktime_after) << c.name;
    }
}

// The address is looked for first in the argument, then in a client of the same host. If neither
// has a usable one, the D-line turns into a K-line and the reason for that goes to the log.
TEST_F(DetectTest, DLineFindsTheAddressOrRevertsToAKLine) {
    detection().actions[ACTION_CLONE].method = METHOD_DLINE | METHOD_DCCWARN | METHOD_IRCWARN;
    // No address anywhere: a k-line on the host, and no warnings at all.
    handle_action(ACTION_CLONE, "joe", "joe", "h.example.com", "not-an-ip", std::nullopt);
    EXPECT_EQ(to_server(), (lines{"KLINE *@h.example.com :Clones are prohibited"}));
    EXPECT_EQ(to_warn(), lines{});
    EXPECT_NE(warnings_log().find("handle_action(clone): Reverting to k-line, could not find IP for h.example.com"),
              std::string::npos);
    // A client of that host in the tables lends its address.
    connect("ann", "ann", "h.example.com", "10.4.4.4");
    // Without this, lines caused by the connect could appear ahead of the D-line.
    drain();
    handle_action(ACTION_CLONE, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
    // With an address found, the warning is sent again, and it follows the ban. The K-line
    // fallback above sent none, although the same flags were set.
    EXPECT_EQ(to_server(), (lines{"DLINE 10.4.4.4 :Clones are prohibited",
                                  "PRIVMSG #mon :*** clone violation from joe (joe@h.example.com): D-line of 10.4.4.4"}));
    // A client whose address the server never showed is no address.
    connect("bob", "bob", "noip.example.com", "");
    drain();
    handle_action(ACTION_CLONE, "x", "bob", "noip.example.com", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"KLINE *@noip.example.com :Clones are prohibited"}));
}

// When the host is missing, the client found by nick supplies the fields, and its stored values
// replace even those that were given.
TEST_F(DetectTest, ClientFoundByNickReplacesTheGivenFields) {
    connect("joe", "~joe", "dial1.example.com", "10.1.2.3");
    connect("spoof", "sp", "spoof.example.com", "255.255.255.255");
    drain();
    detection().actions[ACTION_FLOOD].method = METHOD_DLINE | METHOD_DCCWARN;
    // The user "other" is passed on purpose. The warning below must show "~joe" instead, which
    // proves that the record won.
    handle_action(ACTION_FLOOD, "joe", "other", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"DLINE 10.1.2.3 :Flooding is prohibited"}));
    EXPECT_EQ(to_warn(), (lines{"*** flood violation from joe (~joe@dial1.example.com): D-line of 10.1.2.3"}));
    // An address of 255.255.255.255 is hidden, not real.
    handle_action(ACTION_FLOOD, "spoof", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The hidden address is not usable for a D-line, so this ends in a K-line on the client's
    // host.
    EXPECT_EQ(to_server(), (lines{"KLINE *@spoof.example.com :Flooding is prohibited"}));
}

// A nick can change hands between the offence and the notice. If user and host are given, they
// decide whom the ban hits, and the current holder of the nick is left alone.
TEST_F(DetectTest, TheClientTheNoticeNamesIsTheOneActedOn) {
    // Another client now holds the nick the offender's notice carries.
    connect("taken", "~inn", "innocent.example.org", "10.7.7.7");
    // Connected so that the pattern "b*" further down would have someone to hit if nicks were
    // matched as wildcards.
    connect("bystander", "~by", "by.example.org", "10.8.8.8");
    drain();
    detection().actions[ACTION_NFLOOD].method = METHOD_KLINE | METHOD_DCCWARN;
    handle_action(ACTION_NFLOOD, "taken", "~fl", "flooder.example.net", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"KLINE ~*@flooder.example.net :Nick flooding is prohibited"}));
    EXPECT_EQ(to_warn(), (lines{"*** nflood violation from taken (~fl@flooder.example.net): Permanent k-line of "
                                "~*@flooder.example.net"}));
    // A d-line takes the address of a client at exactly that host.
    connect("fl", "~fl", "flooder.example.net", "10.9.9.9");
    drain();
    detection().actions[ACTION_NFLOOD].method = METHOD_DLINE;
    handle_action(ACTION_NFLOOD, "taken", "~fl", "flooder.example.net", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"DLINE 10.9.9.9 :Nick flooding is prohibited"}));
    // A nick that is a wildcard names nobody.
    detection().actions[ACTION_NFLOOD].method = METHOD_KLINE;
    // Each pattern would match a connected client: "*" both of the first two, "b*" bystander and
    // "?aken" taken. User and host are absent, so a match would supply them and send a K-line.
    for (const char* nick : {"*", "b*", "?aken"}) {
        handle_action(ACTION_NFLOOD, nick, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(to_server(), lines{}) << nick;
    }
}

// The default method warns on both paths, so the same text is expected on the chat side and as a
// PRIVMSG to the channel. A missing or empty nick and an empty user are shown as "<unknown>", and
// an empty extra text leaves out its parentheses.
TEST_F(DetectTest, WarningsShowTheExtraTextAndUnknownParts) {
    handle_action(ACTION_JUPE, "joe", "joe", "h.example.com", std::nullopt, "#juped");
    handle_action(ACTION_RCLONE, "", "", "h.example.com", std::nullopt, std::nullopt);
    handle_action(ACTION_RCLONE, std::nullopt, "", "h.example.com", std::nullopt, "");
    const lines expected = {
        "*** jupe violation (#juped) from joe (joe@h.example.com): No actions taken",
        "*** rclone violation from <unknown> (<unknown>@h.example.com): No actions taken",
        "*** rclone violation from <unknown> (<unknown>@h.example.com): No actions taken",
    };
    EXPECT_EQ(to_warn(), expected);
    lines channel;
    for (const auto& l : expected) channel.push_back("PRIVMSG #mon :" + l);
    EXPECT_EQ(to_server(), channel);
    EXPECT_EQ(to_plain(), lines{});  // the w flag only
    // An empty channel name switches off the PRIVMSG, while the warning to the chat side still
    // goes out.
    state().config.channel.clear();
    handle_action(ACTION_JUPE, "joe", "joe", "h.example.com", std::nullopt, "#juped");
    EXPECT_EQ(to_server(), lines{});
    EXPECT_EQ(to_warn().size(), 1u);
}

// An exemption stops the warnings as well as the ban. Its actions are a bit set indexed by table
// position: clone is 5, so its bit is 1 << 5, or 32.
TEST_F(DetectTest, ExemptClientsGetNothing) {
    detection().actions[ACTION_CLONE].method = METHOD_KLINE | METHOD_DCCWARN | METHOD_IRCWARN;
    add_exempt_entry("*", "*.example.com", 1u << ACTION_CLONE);
    handle_action(ACTION_CLONE, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
    // An empty user is checked as "*".
    handle_action(ACTION_CLONE, "", "", "h.example.com", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), lines{});
    EXPECT_EQ(to_warn(), lines{});
    // The exemption covers only its own actions.
    detection().actions[ACTION_FLOOD].method = METHOD_KLINE;
    // The entry matches this host too, but the bit for flood is not set in it, so the ban is sent.
    handle_action(ACTION_FLOOD, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"KLINE *@h.example.com :Flooding is prohibited"}));
}

// For these two names the warning flags are ignored, while the ban still goes out. Here drone
// takes slot 9 and sclone 10, the reverse of their order in the slot test above, so the behaviour
// cannot rest on a fixed slot number.
TEST_F(DetectTest, ServicesActionsBanWithoutWarning) {
    for (const char* name : {"drone", "sclone"}) {
        const auto index = add_action(name, 0x331, "from services");
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(index);
        detection().actions[static_cast<std::size_t>(*index)].method = METHOD_KLINE | METHOD_DCCWARN | METHOD_IRCWARN;
        handle_action(*index, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
        EXPECT_EQ(to_server(), (lines{"KLINE *@h.example.com :from services"})) << name;
        EXPECT_EQ(to_warn(), lines{}) << name;
    }
}

TEST_F(DetectTest, ConfigurationReachesTheTable) {
    {
        // The stream is local to this block, so it is flushed and closed before the parser opens
        // the file.
        std::ofstream cf("etc/test.cf");
        cf << "N:mon\nU:mon\nI:gecos\nS:irc.test:6667\nO:oper:pass\n"
              "A:clone:kline 30 dccwarn:Go away\nA:nosuch:kline:x\nA:flood\n";
    }
    std::string problems;
    // The line for the unknown action "nosuch" must not make the whole parse fail.
    ASSERT_TRUE(parse_config_file("etc/test.cf", state().config, problems)) << problems;
    // The number after "kline" is stored as the time and does not change the method into a
    // temporary K-line.
    EXPECT_EQ(action_at(ACTION_CLONE)->method, METHOD_KLINE | METHOD_DCCWARN);
    EXPECT_EQ(action_at(ACTION_CLONE)->ktime, 30);
    EXPECT_EQ(action_at(ACTION_CLONE)->reason, "Go away");
    // A line that gives just the name leaves the default method untouched.
    EXPECT_EQ(action_at(ACTION_FLOOD)->method, METHOD_DCCWARN | METHOD_IRCWARN);
    // Exemptions name actions by their place in the table.
    load_exemption("clone,flood:*@10.0.0.*");
    // Calling front() on an empty container is undefined, so the test has to stop here if nothing
    // was loaded.
    ASSERT_FALSE(state().users.exemptions.empty());
    // With clone at 5 and flood at 2 the set is 32 | 4, or 36. Moving an action in the table would
    // change what a bit refers to.
    EXPECT_EQ(state().users.exemptions.front().actions, (1u << ACTION_CLONE) | (1u << ACTION_FLOOD));
}
