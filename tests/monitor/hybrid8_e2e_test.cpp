// The monitor against the real ircd-hybrid 8, run inside the test process
// so that its tables and reports can be read: oper-up with the hybrid 8
// modes, the link timeout from the own class, and the detectors fed by the
// hybrid 8 notices of real clients on their own loopback addresses. The
// server's operator block and its flagged auth blocks cover 127.0.0.*,
// whose clients the monitor therefore exempts; offenders come from
// 127.0.1.* and 127.0.2.*.
#include <gtest/gtest.h>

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
