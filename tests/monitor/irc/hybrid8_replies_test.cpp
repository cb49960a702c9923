// A hybrid 8 server as the monitor's peer, line by line: its version word,
// the modes asked for at oper-up, the Y-lines asked for again once the own
// class is known, long nicks, and the CIDR masks of its O- and I-lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/irc/match.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;
using strings = std::vector<std::string>;

namespace {

constexpr const char* DEBIAN_004 =
    ":irc.test 004 mon irc.test ircd-hybrid-1:8.2.43+dfsg.1-1 BDFGHXRSWZacefgijklnopqrswyz "
    "CIKLMNOQRSTVZbcehiklmnoprstvz Ibehklov";

}  // namespace

TEST_F(ParserTest, Hybrid8OperUpAsksForItsModesButNotTheILines) {
    state().config.userlist_path = "etc/userlist.cf";
    parse_line(DEBIAN_004);
    EXPECT_EQ(sent(), (strings{"OPER monitor operpass", "VERSION"}));
    parse_line(":irc.test 381 mon :You are now an IRC operator");
    // Hybrid 8's I-line flags mark spoofs and password blocks, not exemptions.
    EXPECT_EQ(sent(), (strings{"MODE mon :+cefjklnswXy", "STATS Y", "STATS O", "TRACE"}));
}

TEST_F(ParserTest, YLinesAreAskedForAgainOnceTheTraceNamesTheOwnClass) {
    state().config.userlist_path = "etc/userlist.cf";
    state().server = server_kind{true, 8};
    parse_line(":irc.test 381 mon :You are now an IRC operator");
    sent();
    // The first Y-lines come while the own class is still unknown.
    parse_line(":irc.test 218 mon Y opers 90 600 50 8388608 8000 16 0/0 0/0 active");
    EXPECT_EQ(state().link.link_timeout, 0);
    parse_line(":irc.test 205 mon User users joe[~j@127.0.0.2] (127.0.0.2) 0 0");
    EXPECT_TRUE(sent().empty());  // another client's line asks for nothing
    parse_line(":irc.test 204 mon Oper opers mon[~mon@127.0.0.1] (127.0.0.1) 0 96");
    EXPECT_EQ(sent(), strings{"STATS Y"});
    parse_line(":irc.test 218 mon Y users 90 600 50 8388608 8000 16 0/0 0/0 active");
    EXPECT_EQ(state().link.link_timeout, 0);
    parse_line(":irc.test 218 mon Y opers 90 600 50 8388608 8000 16 0/0 0/0 active");
    EXPECT_EQ(state().link.link_timeout, 195);
}

TEST_F(ParserTest, TraceKeepsNicksOfThirtyCharacters) {
    state().link.trace_in_progress = true;
    parse_line(":irc.test 205 mon User users averylongnickname_ofthirty_ch[~n@127.0.0.9] (127.0.0.9) 0 0");
    parse_line(":irc.test 205 mon User users averylongnickname_ofthirtyone_c[~m@127.0.0.10] (127.0.0.10) 0 0");
    std::vector<std::string> nicks;
    for (UserLink* head : table(HOST_TABLE).buckets)
        for (UserLink* n = head; n; n = n->next) nicks.emplace_back(n->user->nick.view());
    std::sort(nicks.begin(), nicks.end());
    EXPECT_EQ(nicks, (strings{"averylongnickname_ofthirty_ch", "averylongnickname_ofthirtyone_"}));
}

TEST_F(ParserTest, CidrOLinesAndILinesOfHybrid8) {
    parse_line(":irc.test 243 mon O *@127.0.0.0/9 * boss ABCDEFGHIJKLMNOPQRSTUVWXYZab opers");
    EXPECT_EQ(is_oper("anyone", "127.0.0.5"), 1);
    EXPECT_EQ(is_oper("anyone", "127.127.255.255"), 1);
    EXPECT_EQ(is_oper("anyone", "127.128.0.1"), 0);
    EXPECT_EQ(is_oper("anyone", "10.0.0.5"), 0);
    EXPECT_EQ(is_oper("anyone", "host.example.com"), 0);

    clear_user_lists();
    state().link.trace_in_progress = false;
    // "^" (kline_exempt) flags the I-line; "&", "$", "|", "!" and ">" come
    // before the user mask too.
    parse_line(":irc.test 215 mon I * * &$|^!>*@10.1.0.0/16 0 monitor");
    parse_line(":irc.test 215 mon I * * &*@192.168.0.0/16 0 users");
    EXPECT_EQ(is_exempt("x", "10.1.200.3", 0), 1);
    EXPECT_EQ(is_exempt("x", "10.2.0.1", 0), 0);
    EXPECT_EQ(is_exempt("x", "192.168.1.1", 0), 0);  // no flag: no exemption
}

TEST(HostMaskMatch, CidrMasksMatchAddressesByPrefix) {
    struct Case {
        const char* mask;
        const char* name;
        int expected;  // 0 match, 1 no match
    };
    const Case cases[] = {
        {"127.0.0.0/9", "127.0.0.1", 0},
        {"127.0.0.0/9", "127.127.1.1", 0},
        {"127.0.0.0/9", "127.128.0.1", 1},
        {"127.0.0.0/9", "128.0.0.1", 1},
        {"10.1.2.3/32", "10.1.2.3", 0},
        {"10.1.2.3/32", "10.1.2.4", 1},
        {"10.1.2.0/24", "10.1.2.255", 0},
        {"10.1.2.0/24", "10.1.3.0", 1},
        {"0.0.0.0/0", "203.0.113.7", 0},
        {"10.1.2.77/24", "10.1.2.1", 0},   // host bits of the mask do not count
        {"127.0.0.0/9", "localhost", 1},   // not an address: compared as text
        {"127.0.0.0/9", "127.0.0.0/9", 0},
        {"127.0.0.0/9", "127.0.0", 1},
        {"127.0.0.0/9", "127.0.0.1.5", 1},
        {"127.0.0.0/9", "127.0.0.256", 1},
        // Not a block: the ordinary wildcard match applies.
        {"127.0.0.0/33", "127.0.0.1", 1},
        {"127.0.0.0/", "127.0.0.1", 1},
        {"127.0.0/9", "127.0.0.1", 1},
        {"*/9", "127.0.0.1", 1},
        {"*/9", "a/9", 0},
        {"127.0.0.*", "127.0.0.1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.mask, c.name), c.expected) << c.mask << " " << c.name;
}
