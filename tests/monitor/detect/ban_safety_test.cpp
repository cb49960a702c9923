// The ban checks: which masks cover the monitor, an oper or too many
// hosts; confirmation of a ban refused for its count; the refusals of the
// automatic actions; and how the tables learn who is an IRC operator.
#include <gtest/gtest.h>

#include "monitor/clients/user_tables.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/ban_safety.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;

namespace {

class BanSafetyTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        add_client("mon", "~mon", "127.0.0.1", "127.0.0.1");
        add_client("joe", "~joe", "dial1.example.com", "10.1.2.3");
        add_client("op", "~op", "dial9.example.net", "192.168.7.7", true);
        for (int i = 0; i <= 10; ++i)
            add_client(fmt::format("c{}", i), "~c", fmt::format("h{}.clones.example.net", i), fmt::format("10.20.0.{}", i));
        for (int i = 0; i < 15; ++i) add_client(fmt::format("b{}", i), "~b", "burst.example.net", "10.30.0.1");
        add_oper_entry("*", "127.0.0.*", "monitor", "", "");
        add_oper_entry("*", "staff.example.org", "boss", "", "");
        add_oper_entry("*", "172.16.0.0/12", "net", "", "");
        drain();
    }
};

const char* const MONITOR = "it matches the monitor";
const char* const OPER = "it matches an oper";

}  // namespace

TEST_F(BanSafetyTest, RefusalsInTheirOrder) {
    struct Case {
        std::string mask;
        ban_type type;
        std::optional<std::string> reason;  // none: the ban may go out
    };
    const Case cases[] = {
        {"*@127.0.0.*", ban_type::kline, MONITOR},
        {"~mon@*", ban_type::kline, MONITOR},
        {"*@127.0.0.0/24", ban_type::kline, MONITOR},
        {"127.0.0.1", ban_type::kline, MONITOR},  // a host mask alone bans every user
        {"*@*", ban_type::kline, MONITOR},        // the monitor first, though it matches all
        // The oper mask *@127.0.0.* and this ban cannot both be read as
        // the other; one client, one host: allowed.
        {"*@*.example.com", ban_type::kline, std::nullopt},
        {"~joe@dial1.example.com", ban_type::kline, std::nullopt},
        // Ban mask as the pattern over an oper mask, and the other way round.
        {"*@*.example.org", ban_type::kline, OPER},
        {"~boss@staff.example.org", ban_type::kline, OPER},
        {"*@172.16.5.5", ban_type::kline, OPER},  // inside the oper's CIDR block
        // Networks meet networks: a class-C wildcard or a CIDR block inside
        // the oper's block, or one holding it, covers him.
        {"*@172.20.1.*", ban_type::kline, OPER},
        {"*@172.20.0.0/16", ban_type::kline, OPER},
        {"*@172.0.0.0/8", ban_type::kline, OPER},
        {"*@172.32.1.*", ban_type::kline, std::nullopt},
        {"*@172.32.0.0/16", ban_type::kline, std::nullopt},
        {"172.20.1.*", ban_type::dline, OPER},
        {"172.20.0.0/16", ban_type::dline, OPER},
        {"172.32.1.*", ban_type::dline, std::nullopt},
        {"*@127.0.0.*", ban_type::kline, MONITOR},
        // Clients the tables know as IRC operators, by host and by address.
        {"*@dial9.example.net", ban_type::kline, OPER},
        {"*@192.168.7.*", ban_type::kline, OPER},
        // Distinct hosts count, clients on one host do not.
        {"*@*.clones.example.net", ban_type::kline, "it matches 11 hosts"},
        {"*@h1?.clones.example.net", ban_type::kline, std::nullopt},
        {"*@h?.clones.example.net", ban_type::kline, std::nullopt},  // exactly ten hosts: allowed
        {"10.20.0.?", ban_type::dline, std::nullopt},                // ten addresses: allowed
        {"*@10.20.0.0/16", ban_type::kline, "it matches 11 hosts"},
        {"*@burst.example.net", ban_type::kline, std::nullopt},
        // D-lines meet addresses only.
        {"127.0.0.1", ban_type::dline, MONITOR},
        {"127.0.0.*", ban_type::dline, MONITOR},
        {"192.168.7.7", ban_type::dline, OPER},
        {"172.16.1.1", ban_type::dline, OPER},
        {"10.20.0.*", ban_type::dline, "it matches 11 hosts"},
        {"10.20.0.0/16", ban_type::dline, "it matches 11 hosts"},
        {"10.30.0.1", ban_type::dline, std::nullopt},
        {"10.1.2.3", ban_type::dline, std::nullopt},
        {"dial1.example.com", ban_type::dline, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto refusal = check_ban(c.mask, c.type);
        EXPECT_EQ(refusal ? std::optional<std::string>(refusal->reason) : std::nullopt, c.reason)
            << c.mask << (c.type == ban_type::dline ? " (dline)" : "");
        if (refusal) {
            EXPECT_EQ(refusal->count_only, refusal->reason.ends_with("hosts")) << c.mask;
        }
    }
}

TEST_F(BanSafetyTest, WildcardAddressMasksMeetAnOpersBlock) {
    // Address masks that are no whole-octet block still reach addresses
    // inside an oper's block (172.16.0.0/12, 127.0.0.*).
    struct Case {
        std::string mask;
        ban_type type;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"*@172.*.1.1", ban_type::kline, OPER},
        {"*@172.2?.1.1", ban_type::kline, OPER},
        {"*@172.1*", ban_type::kline, OPER},
        {"*@17?.16.0.1", ban_type::kline, OPER},
        {"*@*.16.0.1", ban_type::kline, OPER},
        {"172.*.1.1", ban_type::dline, OPER},
        {"172.1?.0.1", ban_type::dline, OPER},
        {"*@12?.0.0.5", ban_type::kline, OPER},  // the oper mask *@127.0.0.* is a block too
        // Out of the block in every address they can match.
        {"*@172.5?.1.1", ban_type::kline, std::nullopt},
        {"*@172.3?.1.1", ban_type::kline, OPER},  // 172.30 and 172.31 are in the block
        {"*@172.4*", ban_type::kline, std::nullopt},
        {"*@173.*.1.1", ban_type::kline, std::nullopt},
        {"172.0.?.1", ban_type::dline, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto refusal = check_ban(c.mask, c.type);
        EXPECT_EQ(refusal ? std::optional<std::string>(refusal->reason) : std::nullopt, c.reason)
            << c.mask << (c.type == ban_type::dline ? " (dline)" : "");
    }
}

TEST_F(BanSafetyTest, Ipv6MasksMeetTheSameRules) {
    add_client("op6", "~op6", "v6op.example.net", "2001:db8:7::7", true);
    add_client("v6", "~v6", "v6user.example.net", "2001:db8:9::9");
    for (int i = 0; i <= 10; ++i)
        add_client(fmt::format("n{}", i), "~n", fmt::format("n{}.v6.example.net", i), fmt::format("2001:db8:a::{}", i + 1));
    drain();
    struct Case {
        std::string mask;
        ban_type type;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"*@2001:db8:7::/48", ban_type::kline, OPER},
        {"2001:DB8:7:0::7", ban_type::dline, OPER},  // another writing of the oper's address
        {"*@2001:db8:9::9", ban_type::kline, std::nullopt},
        {"2001:db8:9:0:0::9", ban_type::dline, std::nullopt},
        {"2001:db8:a::/64", ban_type::dline, "it matches 11 hosts"},
        {"*@2001:db8:a::/64", ban_type::kline, "it matches 11 hosts"},
    };
    for (const auto& c : cases) {
        const auto refusal = check_ban(c.mask, c.type);
        EXPECT_EQ(refusal ? std::optional<std::string>(refusal->reason) : std::nullopt, c.reason)
            << c.mask << (c.type == ban_type::dline ? " (dline)" : "");
    }
}

TEST_F(BanSafetyTest, TheIndexesDecideAsAWalkOfEveryClient) {
    // Clients whose host or address a ban names in more than one writing;
    // the opers among them make a client the check overlooks visible.
    int n = 0;
    for (const char* host : {"Mixed.Example.Org", "mixed.example.org", "MIXED.example.org", "mixed.EXAMPLE.org",
                             "mixed.example.ORG", "MIXED.EXAMPLE.ORG", "mIxed.example.org", "miXed.example.org",
                             "mixEd.example.org", "mixeD.example.org", "Mixed.example.org"}) {
        add_client(fmt::format("m{}", n), "~m", host, fmt::format("10.40.0.{}", n));
        ++n;
    }
    add_client("v6", "~v6", "2001:DB8:5::1", "2001:db8:5:0::1", true);
    add_client("mapped", "~mp", "::ffff:10.50.0.2", "10.50.0.2", true);
    add_client("shown", "~sh", "10.60.0.1", "192.0.2.1");  // a spoofed host that reads as an address
    add_client("behind", "~be", "spoofed.example.org", "10.60.0.1", true);
    add_client("numname", "~nn", "10.70.0.example.org", "198.51.100.1");
    for (int i = 0; i < 10; ++i) add_client(fmt::format("d{}", i), "~d", fmt::format("10.70.0.{}", i), "0.0.0.0");
    add_client("odd", "~od", "odd.example.org", "Not-An-IP", true);
    add_client("oddnet", "~on", "oddnet.example.org", "10.70.0.x");
    add_client("boxop", "~bo", "OperBox.Example.Org", "10.90.0.1", true);
    // Opers that a wildcard domain or a CIDR block reaches only through a
    // key other than its own: a name that begins like an address, a name
    // that ends like the domain without its dot, a two-letter top level, an
    // address text that is a name, addresses and hosts written with leading
    // zeros, and a host that is a block's text.
    add_client("numop", "~no", "10.80.0.numop.example.com", "198.51.100.7", true);
    add_client("tail", "~ta", "xtail.example.com", "10.81.0.1", true);
    add_client("cc", "~cc", "B.Shop.Example.DE", "10.82.0.1", true);
    add_client("oddip", "~oi", "plain.example.net", "evil.example.info", true);
    add_client("zeros", "~ze", "zeros.example.com", "010.041.000.009", true);
    add_client("zhost", "~zh", "010.042.0.1", "192.0.2.9", true);
    add_client("cidrtext", "~ct", "10.43.0.0/24", "192.0.2.10", true);
    // IPv6 clients, one keyed by its network before a rehash changed the
    // prefix, and an address that is a block's text.
    for (int i = 0; i <= 10; ++i)
        add_client(fmt::format("s{}", i), "~s", fmt::format("s{}.v6.example.net", i),
                   fmt::format("2001:db8:66:1::{}", i + 1));
    const int prefix = state().config.ipv6_prefix;
    state().config.ipv6_prefix = 48;
    add_client("p48", "~p", "p48.example.net", "2001:db8:77:1::5", true);
    state().config.ipv6_prefix = prefix;
    add_client("oddcidr", "~oc", "oddcidr.example.net", "2001:DB8:55::/64", true);
    // An oper whose record left domaintable: the walk does not see it.
    add_client("ghost", "~gh", "ghost.example.net", "10.95.0.1", true);
    ASSERT_EQ(remove_from_table(DOMAIN_TABLE, "example.net", "ghost.example.net", "~gh", "ghost"), 1);
    drain();

    struct Case {
        const char* mask;
        std::optional<std::string> kline;  // the reason of both checks for a K-line; none: allowed
    };
    const Case cases[] = {
        {"*@mixed.example.org", "it matches 11 hosts"},
        {"*@MIXED.EXAMPLE.ORG", "it matches 11 hosts"},
        {"~m@Mixed.Example.Org", "it matches 11 hosts"},
        {"~x@mixed.example.org", std::nullopt},
        {"mixed.example.org", "it matches 11 hosts"},
        {"*@10.40.0.*", "it matches 11 hosts"},
        {"*@10.40.0.5", std::nullopt},
        {"*@2001:db8:5::1", OPER},
        {"*@2001:DB8:5:0:0::1", OPER},
        {"*@10.50.0.2", OPER},
        {"*@0::FFFF:10.50.0.2", OPER},
        {"*@10.60.0.1", OPER},
        {"*@192.0.2.1", std::nullopt},
        {"*@10.70.0.*", "it matches 12 hosts"},  // ten addresses, a name that begins like one, an odd address
        {"*@10.70.0.example.org", std::nullopt},
        {"*@not-an-ip", OPER},
        {"*@operbox.example.org", OPER},
        {"*@10.90.0.1", OPER},
        {"*@10.90.0.*", OPER},
        {"*@ghost.example.net", std::nullopt},
        {"*@10.95.0.1", std::nullopt},
        {"*@", std::nullopt},
        {"*@2001:db8:66:1::/64", "it matches 11 hosts"},
        {"*@2001:db8:66:1::/96", "it matches 11 hosts"},
        {"*@2001:db8:66:1::8/125", std::nullopt},
        {"*@2001:db8:77:1::/64", OPER},
        {"*@2001:db8:77:1::5", OPER},
        {"*@2001:db8:55::/64", OPER},
        {"*@2001:db8:66::/48", "it matches 11 hosts"},
        {"*@::ffff:10.40.0.0/120", std::nullopt},
        {"~*@*.clones.example.net", "it matches 11 hosts"},
        {"*@**.clones.example.net", "it matches 11 hosts"},
        {"*@*.numop.example.com", OPER},
        {"*@*.0.example.org", std::nullopt},
        {"*@*.tail.example.com", std::nullopt},
        {"*@*tail.example.com", OPER},
        {"*@*.shop.example.de", OPER},
        {"*@*.SHOP.EXAMPLE.DE", OPER},
        {"*@*.example.info", OPER},
        {"*@10.40.0.0/24", "it matches 11 hosts"},
        {"*@10.40.0.8/30", std::nullopt},
        {"*@10.41.0.0/24", OPER},
        {"*@10.41.0.0/16", OPER},
        {"*@10.41.0.16/28", std::nullopt},
        {"*@10.42.0.0/16", OPER},
        {"*@10.43.0.0/24", OPER},
        // Masks the indexes cannot name: both take the walk.
        {"*@*.example.org", OPER},
        {"*@10.70.0.0/24", std::nullopt},  // ten hosts: no more than a ban may cover
        {"*@10.0.0.0/8", OPER},
        {"*@::ffff:10.40.0.0/24", std::nullopt},  // no IPv4 block to the prefix match
        {"*@*.example.de", OPER},
        {"*@*.example.com", OPER},
        {"*.cafe.de", std::nullopt},
        {"*@10.7?.0.*", "it matches 12 hosts"},
        {"*@10.70.*", "it matches 12 hosts"},
    };
    for (const auto& c : cases) {
        for (const ban_type type : {ban_type::kline, ban_type::dline}) {
            const auto walked = check_ban(c.mask, type, ban_walk::every_client);
            const auto indexed = check_ban(c.mask, type, ban_walk::indexed);
            const auto reason = [](const std::optional<ban_refusal>& r) {
                return r ? std::optional<std::string>(r->reason) : std::nullopt;
            };
            const char* shown = type == ban_type::dline ? " (dline)" : "";
            EXPECT_EQ(reason(indexed), reason(walked)) << c.mask << shown;
            if (type == ban_type::kline) {
                EXPECT_EQ(reason(walked), c.kline) << c.mask;
            }
        }
    }
}

TEST_F(BanSafetyTest, TheMonitorIsKnownBeforeItsTraceLine) {
    init_user_tables();
    state().config.user_name = "mon";
    state().link.own_host = "monitor.example.net";
    const auto refusal = check_ban("~mon@monitor.example.*", ban_type::kline);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, MONITOR);
    EXPECT_FALSE(check_ban("~other@monitor.example.*", ban_type::kline));
}

TEST_F(BanSafetyTest, AChatMayConfirmABanRefusedForItsCountOnly) {
    PeerConnection alice(KIND_CHAT, FLAG_REGISTERED);
    alice.conn->nick = "alice";
    alice.conn->registration_name = "alice";
    PeerConnection bob(KIND_CHAT, FLAG_REGISTERED);
    bob.conn->nick = "bob";
    bob.conn->registration_name = "bob";
    const std::string mask = "*@*.clones.example.net";
    const std::string refused = "Refusing to ban *@*.clones.example.net: it matches 11 hosts";
    const std::string typed = ".kline *@*.clones.example.net spam";

    at(0);
    EXPECT_FALSE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed));
    EXPECT_EQ(lines_of(alice.received()), lines{refused});
    EXPECT_NE(warnings_log().find(refused + "\n"), std::string::npos);
    // Another oper, or another command, is no confirmation.
    EXPECT_FALSE(chat_ban_allowed(*bob.conn, mask, ban_type::kline, typed));
    EXPECT_EQ(lines_of(bob.received()), lines{refused});
    EXPECT_FALSE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed + " now"));
    EXPECT_EQ(lines_of(alice.received()), lines{refused});
    // The same command within 60 seconds confirms it, once.
    at(30);
    EXPECT_FALSE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed));
    alice.received();
    at(89);
    EXPECT_TRUE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed));
    EXPECT_EQ(lines_of(alice.received()), lines{});
    EXPECT_FALSE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed));
    alice.received();
    // Later than 60 seconds is a new refusal.
    at(150);
    EXPECT_FALSE(chat_ban_allowed(*alice.conn, mask, ban_type::kline, typed));
    EXPECT_EQ(lines_of(alice.received()), lines{refused});
    // The monitor and the opers are never confirmed.
    for (const char* spared : {"*@127.0.0.*", "*@dial9.example.net"}) {
        const std::string command = std::string(".kline ") + spared + " x";
        EXPECT_FALSE(chat_ban_allowed(*alice.conn, spared, ban_type::kline, command));
        EXPECT_FALSE(chat_ban_allowed(*alice.conn, spared, ban_type::kline, command)) << spared;
        EXPECT_EQ(lines_of(alice.received()).size(), 2u);
    }
}

TEST_F(BanSafetyTest, AutomaticActionsAreRefusedToTheWarnAudience) {
    struct Case {
        int action;
        std::int32_t method;
        const char* nick;
        const char* user;
        const char* host;
        const char* ip;
        std::string refusal;
    };
    const Case cases[] = {
        {ACTION_VCLONE, METHOD_KLINE, "c3", "~c", "h3.clones.example.net", "10.20.0.3",
         "Refusing to ban ~*@*.clones.example.net: it matches 11 hosts"},
        {ACTION_VCLONE, METHOD_TKLINE, "c3", "~c", "h3.clones.example.net", "10.20.0.3",
         "Refusing to ban ~*@*.clones.example.net: it matches 11 hosts"},
        {ACTION_CLONE, METHOD_KLINE, "mon", "~mon", "127.0.0.1", "127.0.0.1",
         "Refusing to ban *@127.0.0.1: it matches the monitor"},
        {ACTION_CLONE, METHOD_DLINE, "op", "~op", "dial9.example.net", "192.168.7.7",
         "Refusing to ban 192.168.7.7: it matches an oper"},
        {ACTION_VCLONE, METHOD_DLINE, "c3", "~c", "h3.clones.example.net", "10.20.0.3",
         "Refusing to ban 10.20.0.*: it matches 11 hosts"},
        // A d-line without an address falls back to a k-line of the host.
        {ACTION_CLONE, METHOD_DLINE, "ghost", "~g", "staff.example.org", "not-an-ip",
         "Refusing to ban *@staff.example.org: it matches an oper"},
    };
    for (const auto& c : cases) {
        Action& a = detection().actions[static_cast<std::size_t>(c.action)];
        a.method = c.method | METHOD_DCCWARN;
        handle_action(c.action, c.nick, c.user, c.host, c.ip, std::nullopt);
        EXPECT_EQ(to_server(), lines{}) << c.refusal;
        const lines warned = to_warn();
        ASSERT_FALSE(warned.empty()) << c.refusal;
        EXPECT_EQ(warned.front(), c.refusal);
        // The violation is still reported (the k-line fallback of a d-line
        // sends none).
        if (warned.size() > 1) {
            EXPECT_TRUE(warned[1].ends_with(": No actions taken")) << warned[1];
        }
        EXPECT_NE(warnings_log().find(c.refusal + "\n"), std::string::npos) << c.refusal;
        // A second time is refused the same way: actions never confirm.
        handle_action(c.action, c.nick, c.user, c.host, c.ip, std::nullopt);
        EXPECT_EQ(to_server(), lines{}) << c.refusal;
        to_warn();
    }
    // A ban that covers few hosts still goes out.
    detection().actions[ACTION_CLONE].method = METHOD_KLINE;
    handle_action(ACTION_CLONE, "joe", "~joe", "dial1.example.com", "10.1.2.3", std::nullopt);
    EXPECT_EQ(to_server(), lines{"KLINE *@dial1.example.com :Clones are prohibited"});
}

TEST_F(DetectTest, TheTablesLearnWhoIsAnOperator) {
    const auto oper = [this](const std::string& nick) {
        const UserEntry* e = client(nick);
        return e && e->irc_oper;
    };
    // TRACE says Oper or User.
    state().link.trace_in_progress = true;
    from_server(":irc.test 204 mon Oper opers boss[~b@127.0.0.3] (127.0.0.3) 0 96");
    from_server(":irc.test 205 mon User users joe[~joe@127.0.0.4] (127.0.0.4) 0 0");
    ASSERT_NE(client("joe"), nullptr);
    EXPECT_TRUE(oper("boss"));
    EXPECT_FALSE(oper("joe"));
    // Hybrid 6/7 and ratbox: "nick (user@host) is now operator (O)".
    connect("old", "~old", "h.example.com", "10.0.0.9");
    connect("other", "~old", "h.example.com", "10.0.0.9");
    notice("old (~old@h.example.com) is now operator (O)");
    EXPECT_TRUE(oper("old"));
    EXPECT_FALSE(oper("other"));
    // Hybrid 8: "nick!user@host{block} is now an operator".
    state().server = server_kind{true, 8};
    notice("Client connecting: newop (~no@127.0.0.5) [127.0.0.5] {users} [New Op] <0TSAAAAAQ>");
    ASSERT_NE(client("newop"), nullptr);
    EXPECT_FALSE(oper("newop"));
    notice("newop!~no@127.0.0.5{monitor} is now an operator");
    EXPECT_TRUE(oper("newop"));
    // The report of the new operator is unchanged.
    const lines warned = to_warn();
    ASSERT_FALSE(warned.empty());
    EXPECT_EQ(warned.back(), "*** newop (~no@127.0.0.5) has just become an irc operator {monitor}");
}
