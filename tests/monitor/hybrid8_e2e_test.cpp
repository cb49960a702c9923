// The monitor against the real ircd-hybrid 8, run inside the test process
// so that its tables and reports can be read: oper-up with the hybrid 8
// modes, the link timeout from the own class, and the detectors fed by the
// hybrid 8 notices of real clients on their own loopback addresses. The
// server's operator block and its flagged auth blocks cover 127.0.0.*,
// whose clients the monitor therefore exempts; offenders come from
// 127.0.1.* and 127.0.2.*, and IPv6 offenders are presented by a web
// gateway from 2001:db8::/32.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "tests/monitor/hybrid8_fixture.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using monitor_test::is_from;

namespace {

class Hybrid8EndToEnd : public monitor_test::LiveHybrid8Test {};

}  // namespace

TEST_F(Hybrid8EndToEnd, OpersUpWithItsModesAndTheTimeoutOfItsClass) {
    start_monitor();
    EXPECT_EQ(state().server.hybrid, true);
    EXPECT_EQ(state().server.version, 8);
    EXPECT_EQ(state().link.own_class, "opers");
    EXPECT_EQ(state().link.link_timeout, 90 * 2 + 15);
    const std::string t = trace();
    // The server confirmed the modes asked for (those not already set at
    // OPER), and never saw FLAGS.
    EXPECT_NE(t.find("function=[MODE] body=[mon :+Xcejkny]"), std::string::npos) << t;
    EXPECT_EQ(t.find("FLAGS"), std::string::npos);
    EXPECT_EQ(t.find(" 501 "), std::string::npos);
}

TEST_F(Hybrid8EndToEnd, ThreeClientsFromOneHostAreKLinedAndTheMonitorStays) {
    start_monitor("A:clone:kline ircwarn dccwarn:Clones are prohibited\n");
    std::vector<std::unique_ptr<IrcClient>> clones;
    for (const char* nick : {"clone1", "clone2", "clone3"}) clones.push_back(client(nick, "cl", "127.0.1.5"));
    const auto report = channel_line("Possible clones from 127.0.1.5 detected: 3 connects in");
    ASSERT_TRUE(report) << trace();
    // The server confirms the K-line and the clones go.
    ASSERT_TRUE(run_until([&] { return trace().find("Added K-Line [") != std::string::npos; }, 10s)) << trace();
    for (auto& c : clones) EXPECT_TRUE(c->wait_for_text("ERROR :Closing Link", 5s));
    // Their exits leave the tables, and the monitor is still there.
    ASSERT_TRUE(run_until([] { return user_tables().record_count == 2; }, 10s))
        << user_tables().record_count;  // the monitor and the channel member
    EXPECT_TRUE(state().link.opered);
    ASSERT_NE(state().link.server, nullptr);
    channel_->send("WHOIS mon");
    EXPECT_TRUE(channel_->wait_for([](const std::string& l) { return irc_words(l).size() > 1 && irc_words(l)[1] == "311"; }, 5s));
}

TEST_F(Hybrid8EndToEnd, FiveNickChangesAreANickFlood) {
    start_monitor("A:nflood:ircwarn dccwarn:Nick flooding is prohibited\n");
    auto flooder = client("changer0", "nk", "127.0.1.6");
    for (int i = 1; i <= 5; ++i) flooder->send(fmt::format("NICK averylongnickname_changer{}", i));
    const auto report = chat_line("nick flood ~nk@127.0.1.6 (averylongnickname_changer5) 5 in ");
    ASSERT_TRUE(report) << chat_seen_ << trace();
    EXPECT_TRUE(channel_line("*** nflood violation from averylongnickname_changer5 (~nk@127.0.1.6)"));
}

TEST_F(Hybrid8EndToEnd, RejectionsFromATinyClassAreAConnectFlood) {
    start_monitor("A:cflood:ircwarn dccwarn:Connection flooding\n");
    auto holder = client("holder", "tiny", "127.0.1.7", "tinyclass");
    for (int i = 0; i < 5; ++i) {
        IrcClient refused(server_.port(), "127.0.1.7");
        refused.send("PASS tinyclass");
        refused.send(fmt::format("NICK tiny{}", i));
        refused.send("USER tiny 0 * :tiny");
        EXPECT_TRUE(refused.wait_for_text("too many connections on IP", 5s));
        loop_once(10);
    }
    const auto report = channel_line("*** cflood violation (Too many on IP) from tiny");
    ASSERT_TRUE(report) << trace();
    EXPECT_NE(report->find("(~tiny@127.0.1.7)"), std::string::npos) << *report;
}

TEST_F(Hybrid8EndToEnd, FourLinksRequestsAreLinkLooking) {
    start_monitor("A:link:ircwarn dccwarn:Link looking is prohibited\n");
    auto looker = client("looker", "look", "127.0.1.8");
    for (int i = 0; i < 4; ++i) {
        looker->send("LINKS");
        ASSERT_TRUE(looker->wait_for_text(" 365 ", 5s));
    }
    EXPECT_TRUE(chat_line("[LINKS by looker (~look@127.0.1.8)]"));
    EXPECT_TRUE(channel_line("*** link violation from looker (~look@127.0.1.8)")) << trace();
}

TEST_F(Hybrid8EndToEnd, KillsAndNewOperatorsAreReported) {
    start_monitor();
    auto victim = client("victim", "vic", "127.0.0.13");
    ASSERT_TRUE(run_until([] {
        const UserEntry* found = find_user_by_mask("victim", true);
        return found != nullptr;
    }, 10s));
    auto boss = client("boss", "b", "127.0.0.3");
    boss->oper_up("monitor", "operpass");
    const auto oper = chat_line("has just become an irc operator");
    ASSERT_TRUE(oper) << chat_seen_ << trace();
    EXPECT_NE(oper->find("*** boss (~b@127.0.0.3) has just become an irc operator {monitor}"), std::string::npos)
        << *oper;
    boss->send("KILL victim :you are killed");
    const auto kill = chat_line("victim killed by boss: ");
    ASSERT_TRUE(kill) << chat_seen_ << trace();
    ASSERT_TRUE(run_until([] { return find_user_by_mask("victim", true) == nullptr; }, 10s));
}

TEST_F(Hybrid8EndToEnd, FiftyConnectsAndExitsLeaveTheTablesEmpty) {
    start_monitor();
    const std::size_t before = user_tables().record_count;
    for (int i = 0; i < 50; ++i) {
        auto c = client(fmt::format("cycle{}", i), "cy", fmt::format("127.0.2.{}", 1 + i % 200));
        c->send("QUIT :cycle done");
        ASSERT_TRUE(c->wait_for_text("ERROR :Closing Link", 5s));
        loop_once(10);
    }
    ASSERT_TRUE(run_until(
        [&] {
            return trace().find("Client exiting: cycle49 ") != std::string::npos &&
                   user_tables().record_count == before;
        },
        15s))
        << user_tables().record_count << " " << before;
    chat_seen_ += chat_->received();
    EXPECT_EQ(chat_seen_.find("Error removing"), std::string::npos) << chat_seen_;
    EXPECT_EQ(trace().find("Error removing"), std::string::npos);
    EXPECT_NE(trace().find("Client connecting: cycle0 (~cy@127.0.2.1) [127.0.2.1] {users}"), std::string::npos);
}

// IPv6: the server also listens on ::1; without an IPv6 loopback these
// tests cannot run and say so.
#define REQUIRE_IPV6()                                                                      \
    if (!server_.options().ipv6) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine"

TEST_F(Hybrid8EndToEnd, Ipv6ClientsOfOneNetworkAreVirtualHostClones) {
    REQUIRE_IPV6();
    start_monitor();
    std::vector<std::unique_ptr<IrcClient>> clients;
    const char* addresses[] = {"2001:db8:1:2::a", "2001:db8:1:2:0:0:0:b", "2001:db8:1:2:ffff::c"};
    for (int i = 0; i < 3; ++i)
        clients.push_back(presented(fmt::format("vh{}", i), "vh", fmt::format("v6host{}.example.net", i), addresses[i]));
    const auto report = channel_line("Possible virtual host clones from 2001:db8:1:2::/64 detected: 3 connects in");
    ASSERT_TRUE(report) << trace();
    EXPECT_TRUE(chat_line("  vh1 is ~vh@v6host1.example.net [2001:db8:1:2::b] (")) << chat_seen_;
    const UserEntry* e = find_user_by_mask("vh2", true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ip.view(), "2001:db8:1:2:ffff::c");
    EXPECT_EQ(e->ip_class.view(), "2001:db8:1:2::/64");
}

TEST_F(Hybrid8EndToEnd, ThreeIpv6ClientsFromOneAddressAreKLinedAndTheNextNetworkStays) {
    REQUIRE_IPV6();
    start_monitor("A:clone:kline ircwarn dccwarn:Clones are prohibited\n");
    auto neighbour = presented("nextnet", "nn", "2001:db8:2:1::7", "2001:db8:2:1::7");
    std::vector<std::unique_ptr<IrcClient>> clones;
    for (const char* nick : {"v6clone1", "v6clone2", "v6clone3"})
        clones.push_back(presented(nick, "cl", "2001:db8:2::7", "2001:db8:2::7"));
    const auto report = channel_line("Possible clones from 2001:db8:2::7 detected: 3 connects in");
    ASSERT_TRUE(report) << trace();
    ASSERT_TRUE(run_until([&] { return trace().find("Added K-Line [*@2001:db8:2::7]") != std::string::npos; }, 10s))
        << trace();
    for (auto& c : clones) EXPECT_TRUE(c->wait_for_text("ERROR :Closing Link", 5s));
    EXPECT_TRUE(still_connected(*neighbour));
    EXPECT_TRUE(run_until([] { return find_user_by_mask("v6clone*", true) == nullptr; }, 10s));
    EXPECT_NE(find_user_by_mask("nextnet", true), nullptr);
}

TEST_F(Hybrid8EndToEnd, Ipv6ClonesAreDLinedByAddress) {
    REQUIRE_IPV6();
    start_monitor("A:clone:dline ircwarn dccwarn:Clones are prohibited\n");
    auto neighbour = presented("dlnext", "dn", "dlnext.example.net", "2001:db8:5:1::9");
    std::vector<std::unique_ptr<IrcClient>> clones;
    for (const char* nick : {"dlv6a", "dlv6b", "dlv6c"})
        clones.push_back(presented(nick, "dl", "dlv6.example.net", "2001:DB8:5:0::9"));
    ASSERT_TRUE(channel_line("Possible clones from dlv6.example.net detected: 3 connects in")) << trace();
    EXPECT_TRUE(channel_line("D-line of 2001:db8:5::9")) << trace();
    ASSERT_TRUE(run_until([&] { return trace().find("Added D-Line [2001:db8:5::9]") != std::string::npos; }, 10s))
        << trace();
    EXPECT_TRUE(still_connected(*neighbour));
}

TEST_F(Hybrid8EndToEnd, MonitorLinksOverIpv6) {
    REQUIRE_IPV6();
    start_monitor("", "::1");
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(getpeername(state().link.server->fd.get(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(peer.ss_family, AF_INET6);
    EXPECT_EQ(state().link.own_class, "opers");
    // The server host "::1" went into USER as "0::1": with "::1" the
    // server finds a parameter missing (461) and never registers us.
    EXPECT_EQ(trace().find("function=[461]"), std::string::npos) << trace();
    // Its own TRACE line carries its IPv6 address, kept in one form.
    const UserEntry* self = find_user_by_mask("mon", true);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ip.view(), "::1");
}

TEST_F(Hybrid8EndToEnd, ClientTextIsNoKillOrKLineReport) {
    start_monitor();
    // The gecos reads as a kill of a client the monitor knows.
    IrcClient faker(server_.port(), "127.0.1.9");
    faker.send("NICK faker");
    faker.send("USER fk 0 * :Received KILL message for chanwatch. From boss Path: irc.test (r)");
    ASSERT_TRUE(faker.wait_for_text(" 001 ", 5s));
    ASSERT_TRUE(run_until([] { return find_user_by_mask("faker", true) != nullptr; }, 10s)) << trace();
    // The server keeps a quit reason only from a client connected longer
    // than its anti-spam time (0 here: a second).
    run_until([] { return false; }, 1500ms);
    faker.send("QUIT :added K-Line for [*@*] [no reason]");
    ASSERT_TRUE(run_until([] { return find_user_by_mask("faker", true) == nullptr; }, 10s)) << trace();
    // Both notices reached the monitor, and were only a connect and an exit.
    const std::string t = trace();
    EXPECT_NE(t.find("Received KILL message for chanwatch"), std::string::npos) << t;
    EXPECT_NE(t.find("added K-Line for [*@*]"), std::string::npos) << t;
    chat_seen_ += chat_->received();
    EXPECT_EQ(chat_seen_.find("killed by"), std::string::npos) << chat_seen_;
    EXPECT_EQ(chat_seen_.find("K-Line"), std::string::npos) << chat_seen_;
    EXPECT_NE(find_user_by_mask("chanwatch", true), nullptr);
}

TEST_F(Hybrid8EndToEnd, FailedOperNamesTheClientAndTheBlock) {
    start_monitor();
    auto wouldbe = client("wouldbe", "wb", "127.0.0.22");  // the operator block covers 127.0.0.*
    wouldbe->send("OPER monitor not-the-password");
    ASSERT_TRUE(wouldbe->wait_for_text(" 464 ", 5s));
    const auto report = chat_line("*** Failed oper attempt by ");
    ASSERT_TRUE(report) << chat_seen_ << trace();
    EXPECT_EQ(*report, "*** Failed oper attempt by wouldbe (~wb@127.0.0.22) as monitor - password mismatch");
}

TEST_F(Hybrid8EndToEnd, ASpoofedClientLeavesNoRecordAndANickFlooderTakingItsNickIsBannedByItsOwnHost) {
    // Two clients spoofed by their auth block, there before the monitor's
    // TRACE, which lists them under the spoof.
    auto spoofed = client("spoofy", "sp", "127.0.0.55", "spoofpass");
    auto sharer = client("sharer", "sh", "127.0.0.56", "spoofpass");
    start_monitor("A:nflood:kline ircwarn dccwarn:Nick flooding is prohibited\n");
    const UserEntry* listed = find_user_by_nick("spoofy");
    ASSERT_NE(listed, nullptr) << trace();
    EXPECT_EQ(listed->host.view(), "spoofed.example.com");
    const std::size_t before = user_tables().record_count;
    // It changes nick (shown under the spoof) and quits (shown under its
    // real host).
    spoofed->send("NICK spoofy2");
    ASSERT_TRUE(run_until([] { return find_user_by_nick("spoofy2") != nullptr; }, 10s)) << trace();
    spoofed->send("QUIT :gone");
    ASSERT_TRUE(run_until([&] { return user_tables().record_count == before - 1; }, 10s)) << trace();
    for (table_id id : {USER_TABLE, HOST_TABLE, DOMAIN_TABLE, IP_TABLE})
        EXPECT_EQ(table(id).node_count, before - 1) << id;
    chat_seen_ += chat_->received();
    EXPECT_EQ(chat_seen_.find("Error removing"), std::string::npos) << chat_seen_;

    // A nick flooder whose fifth change takes the departed client's nick.
    auto flooder = client("changer0", "nk", "127.0.1.30");
    ASSERT_TRUE(run_until([] { return find_user_by_nick("changer0") != nullptr; }, 10s));
    for (int i = 1; i <= 4; ++i) flooder->send(fmt::format("NICK changer{}", i));
    flooder->send("NICK spoofy2");
    ASSERT_TRUE(run_until([&] { return trace().find("Added K-Line [~*@127.0.1.30]") != std::string::npos; }, 10s))
        << chat_seen_ << trace();
    EXPECT_TRUE(flooder->wait_for_text("ERROR :Closing Link", 5s));
    // Nobody else: no ban on the spoof, and the client sharing it stays.
    EXPECT_EQ(trace().find("spoofed.example.com :"), std::string::npos) << trace();
    EXPECT_TRUE(still_connected(*sharer));
}

TEST_F(Hybrid8EndToEnd, AChannelFlooderIsReportedAndActedOn) {
    start_monitor("A:flood:kline ircwarn dccwarn:Flooding is prohibited\n");
    // The server's flood limit, lowered so that one burst passes it.
    auto oper = client("floodop", "fo", "127.0.0.7");
    oper->oper_up("monitor", "operpass");
    oper->send("SET FLOODCOUNT 4");
    ASSERT_TRUE(oper->wait_for_text("has changed FLOODCOUNT to 4", 5s));
    oper->send("JOIN #flood");
    ASSERT_TRUE(oper->wait_for_text(" 366 ", 5s));
    auto flooder = client("flooder", "fl", "127.0.1.31");
    flooder->send("JOIN #flood");
    ASSERT_TRUE(flooder->wait_for_text(" 366 ", 5s));
    std::string burst;
    for (int i = 0; i < 8; ++i) burst += "PRIVMSG #flood :flood line\r\n";
    burst.resize(burst.size() - 2);
    flooder->send(burst);
    const auto report = chat_line("*** Flooder flooder");
    ASSERT_TRUE(report) << chat_seen_ << trace();
    EXPECT_EQ(*report, "*** Flooder flooder (~fl@127.0.1.31) target: #flood");
    EXPECT_TRUE(channel_line("*** flood violation from flooder (~fl@127.0.1.31): Permanent k-line of *@127.0.1.31"));
    ASSERT_TRUE(run_until([&] { return trace().find("Added K-Line [*@127.0.1.31]") != std::string::npos; }, 10s))
        << trace();
    EXPECT_TRUE(flooder->wait_for_text("ERROR :Closing Link", 5s));
}
