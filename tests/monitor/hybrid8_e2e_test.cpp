// The monitor against the real ircd-hybrid 8, run inside the test process
// so that its tables and reports can be read: oper-up with the hybrid 8
// modes, the link timeout from the own class, and the detectors fed by the
// hybrid 8 notices of real clients on their own loopback addresses. The
// server's operator block and its flagged auth blocks cover 127.0.0.*,
// whose clients the monitor therefore exempts; offenders come from
// 127.0.1.* and 127.0.2.*.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "monitor/config/config.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/startup.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using monitor_test::PeerConnection;

namespace {

/// True when `line` is `command` from `nick` (any user@host).
bool is_from(const std::string& line, const std::string& nick, const std::string& command) {
    const auto w = irc_words(line);
    return w.size() > 1 && w[0].rfind(":" + nick + "!", 0) == 0 && w[1] == command;
}

class Hybrid8EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "logs");
        std::filesystem::current_path(dir_.path());
        state() = monitor_state{};
        refresh_now();
        server_.start();
        // A member of the monitor's channel, there before the monitor.
        channel_ = std::make_unique<IrcClient>(server_.port(), "127.0.0.2");
        channel_->register_as("chanwatch", "cw");
        channel_->send("JOIN #ops");
        ASSERT_TRUE(channel_->wait_for_text(" 366 ", 5s));
    }
    void TearDown() override {
        chat_.reset();
        if (state().link.server) close_connection(*state().link.server);
        reap_closed_connections();
        init_user_tables();
        std::filesystem::current_path(old_cwd_);
        state() = monitor_state{};
    }

    /// Starts the monitor with `extra` configuration lines and runs it
    /// until it is an operator with its tables filled from the TRACE and
    /// its link timeout set from its own class.
    void start_monitor(const std::string& extra = "") {
        NoctuaSettings settings;
        settings.port = server_.port();
        settings.extra_lines = "C:#ops\n" + extra;
        std::ofstream("etc/noctua.cf") << settings.config_text();
        std::ofstream("etc/userlist.cf") << "";
        init_subsystems();
        read_config("etc/noctua.cf");
        state().debug = true;
        ASSERT_TRUE(open_debug_trace());
        state().link.own_host = "localhost";
        ASSERT_TRUE(connect_to_server(state().config.server_host, server_.port()));
        // One oper chat that hears every report category.
        chat_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_WARN | FLAG_KILLS | FLAG_SPY |
                                                                FLAG_LINKS | FLAG_WALLOPS);
        auto& link = state().link;
        ASSERT_TRUE(run_until([&] { return link.opered && !link.trace_in_progress && link.link_timeout > 0; }, 20s))
            << "opered " << link.opered << " trace " << link.trace_in_progress << " timeout "
            << link.link_timeout << "\n"
            << trace();
    }

    /// Runs loop turns until `done` holds or the time is up.
    template <class F>
    bool run_until(F done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_once(50);
            if (done()) return true;
        }
        return false;
    }
    /// Runs the monitor until the oper chat has received a line containing
    /// `text`; returns that line.
    std::optional<std::string> chat_line(const std::string& text, std::chrono::milliseconds limit = 10s) {
        std::optional<std::string> found;
        run_until(
            [&] {
                chat_seen_ += chat_->received();
                std::istringstream in(chat_seen_);
                for (std::string l; std::getline(in, l);)
                    if (l.find(text) != std::string::npos) found = l;
                return found.has_value();
            },
            limit);
        return found;
    }
    /// Runs the monitor until the channel member sees the monitor say
    /// something containing `text` in the channel.
    std::optional<std::string> channel_line(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_once(50);
            if (auto l = channel_->wait_for(
                    [&](const std::string& l) {
                        return is_from(l, "mon", "PRIVMSG") && l.find(text) != std::string::npos;
                    },
                    20ms))
                return l;
        }
        return std::nullopt;
    }
    /// A registered client from `address`.
    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& user, const std::string& address,
                                      const std::string& password = "") {
        auto c = std::make_unique<IrcClient>(server_.port(), address);
        c->register_as(nick, user, password);
        return c;
    }
    std::string trace() const { return read_file(dir_.path() / "logs/noctua.log"); }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    IrcdServer server_{[] {
        IrcdOptions o;
        o.max_nick_length = 30;
        return o;
    }()};
    std::unique_ptr<IrcClient> channel_;
    std::unique_ptr<PeerConnection> chat_;
    std::string chat_seen_;
};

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
