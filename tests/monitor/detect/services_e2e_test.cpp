// The services reports against the real ircd-hybrid 8: two servers linked
// on loopback, the second playing the services server with a client on it
// for the services. The monitor, run inside the test process on the first,
// asks that client, whose NOTICE answers are reported to the opers and end
// in K-lines the server confirms; the same lines from a user of the first
// server who holds the services' nick are dropped. The server's operator
// block covers 127.0.0.*, which the monitor therefore exempts; the
// reported clients come from 127.0.1.*.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/config/config.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/core/startup.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/services_reports.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_link.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class ServicesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "logs");
        std::filesystem::current_path(dir_.path());
        state() = monitor_state{};
        refresh_now();
        server_.start();
        services_server_.start();
        // An oper of the first server links the two.
        linker_ = client("linker", "lk", "127.0.0.6");
        linker_->oper_up("monitor", "operpass");
        linker_->send("CONNECT services.test");
        ASSERT_TRUE(linker_->wait_for_text("End of burst from services.test", 10s)) << server_.log_text();
        services_ = std::make_unique<IrcClient>(services_server_.port(), "127.0.0.5");
        services_->register_as("OperServ", "svc");

        NoctuaSettings settings;
        settings.port = server_.port();
        settings.extra_lines = "R:services.test:OperServ\n"
                               "A:drone:kline dccwarn:Drones\n"
                               "A:sclone:kline dccwarn:Clones on multiple servers\n";
        std::ofstream("etc/noctua.cf") << settings.config_text();
        std::ofstream("etc/userlist.cf") << "";
        // Start-up links the built-in entries once per process; a test
        // binary that runs several tests starts from empty registries.
        clear_registries();
        clear_command_table();
        init_subsystems();
        read_config("etc/noctua.cf");
        state().debug = true;
        ASSERT_TRUE(open_debug_trace());
        state().link.own_host = "localhost";
        ASSERT_TRUE(connect_to_server(state().config.server_host, server_.port()));
        chat_ = std::make_unique<monitor_test::PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_KILLS);
        warn_ = std::make_unique<monitor_test::PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_WARN);
        auto& link = state().link;
        ASSERT_TRUE(run_until([&] { return link.opered && !link.trace_in_progress; }, 20s)) << trace();
    }
    void TearDown() override {
        chat_.reset();
        warn_.reset();
        if (state().link.server) close_connection(*state().link.server);
        reap_closed_connections();
        init_user_tables();
        std::filesystem::current_path(old_cwd_);
        state() = monitor_state{};
    }

    template <class F>
    bool run_until(F done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_once(50);
            if (done()) return true;
        }
        return false;
    }
    /// Runs the monitor until the oper chat has had `count` lines containing
    /// `text`.
    bool chat_has(const std::string& text, int count = 1, std::chrono::milliseconds limit = 10s) {
        return run_until([&] { return chat_count(text) >= count; }, limit);
    }
    /// The lines that `peer` has received so far (kept in `seen`) that
    /// contain `text`.
    static int count_lines(monitor_test::PeerConnection& peer, std::string& seen, const std::string& text) {
        seen += peer.received();
        int n = 0;
        std::istringstream in(seen);
        for (std::string l; std::getline(in, l);) n += l.find(text) != std::string::npos;
        return n;
    }
    int chat_count(const std::string& text) { return count_lines(*chat_, chat_seen_, text); }
    /// The same for the chat with flag w.
    int warn_count(const std::string& text) { return count_lines(*warn_, warn_seen_, text); }
    bool warned(const std::string& text) {
        return run_until([&] { return warn_count(text) > 0; }, 10s);
    }
    bool trace_has(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return run_until([&] { return trace().find(text) != std::string::npos; }, limit);
    }
    /// Runs the monitor until `c` has seen a line containing `text`.
    bool client_sees(IrcClient& c, const std::string& text, std::chrono::milliseconds limit = 10s) {
        return run_until([&] { return c.wait_for_text(text, 20ms).has_value(); }, limit);
    }
    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& user, const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_.port(), address);
        c->register_as(nick, user);
        return c;
    }
    std::string trace() const { return read_file(dir_.path() / "logs/noctua.log"); }
    /// True while `c` is still connected: the server answers its PING.
    bool still_connected(IrcClient& c) {
        c.send("PING :alive");
        return client_sees(c, "PONG", 3s);
    }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    const int port_ = free_local_port();
    const int services_port_ = free_local_port();
    IrcdServer server_{[this] {
        IrcdOptions o;
        o.port = port_;
        o.links = {IrcdLink{"services.test", services_port_}};
        return o;
    }()};
    IrcdServer services_server_{[this] {
        IrcdOptions o;
        o.server_name = "services.test";
        o.sid = "1TS";
        o.port = services_port_;
        o.links = {IrcdLink{"irc.test", port_}};
        return o;
    }()};
    std::unique_ptr<IrcClient> linker_;
    std::unique_ptr<IrcClient> services_;
    std::unique_ptr<monitor_test::PeerConnection> chat_;
    std::unique_ptr<monitor_test::PeerConnection> warn_;
    std::string chat_seen_;
    std::string warn_seen_;
};

}  // namespace

TEST_F(ServicesEndToEnd, TheEventAsksTheServices) {
    const int slot = find_event(services_query_event, 0);
    ASSERT_GE(slot, 0);
    state().events.slots[static_cast<std::size_t>(slot)].next_run = state().now;
    EXPECT_TRUE(client_sees(*services_, "PRIVMSG OperServ :clones 4")) << trace();
    EXPECT_TRUE(client_sees(*services_, "PRIVMSG OperServ :drones irc.test")) << trace();
}

TEST_F(ServicesEndToEnd, DroneAndCloneReportsEndInConfirmedKLines) {
    auto drone = client("drone1", "dr", "127.0.1.10");
    auto clone1 = client("sclone1", "cl", "127.0.1.9");
    auto bystander = client("bystand", "by", "127.0.1.11");
    ASSERT_TRUE(run_until([] { return find_user_by_mask("bystand", true) != nullptr; }, 10s));

    // Someone else sending the same lines is not the services.
    auto impostor = client("impostor", "imp", "127.0.1.12");
    impostor->send("NOTICE mon :bystand!~by@127.0.1.11");
    ASSERT_TRUE(warned("Ignoring services report from impostor: not on services.test")) << warn_seen_ << trace();

    services_->send("NOTICE mon :drone1!~dr@127.0.1.10");
    ASSERT_TRUE(chat_has("services.test reports drone drone1")) << chat_seen_ << trace();
    ASSERT_TRUE(trace_has("Added K-Line [*@127.0.1.10]")) << trace();
    EXPECT_TRUE(drone->wait_for_text("ERROR :Closing Link", 5s));
    EXPECT_NE(read_file(dir_.path() / main_log_name(state().now)).find("services.test reports drone drone1 [~dr@127.0.1.10]"),
              std::string::npos);

    for (const char* text : {"~cl@127.0.1.9 - 4 users", "- sclone1 on irc.test", "- elsewhere on irc2.test",
                             "- sclone2 on irc.test"})
        services_->send(std::string("NOTICE mon :") + text);
    ASSERT_TRUE(chat_has("services.test reports 4 cloning ~cl@127.0.1.9 nick ", 2)) << chat_seen_ << trace();
    EXPECT_EQ(chat_count("nick sclone1 on irc.test"), 1);
    EXPECT_EQ(chat_count("nick sclone2 on irc.test"), 1);
    EXPECT_EQ(chat_count("elsewhere"), 0);
    ASSERT_TRUE(trace_has("Added K-Line [*@127.0.1.9]")) << trace();
    EXPECT_TRUE(clone1->wait_for_text("ERROR :Closing Link", 5s));

    // One ban per report, none for the impostor's line, no violation warnings.
    const std::string t = trace();
    EXPECT_EQ(t.find("KLINE *@127.0.1.9 :"), t.rfind("KLINE *@127.0.1.9 :"));
    EXPECT_EQ(t.find("127.0.1.11 :"), std::string::npos);
    EXPECT_EQ(chat_count("bystand"), 0);
    EXPECT_EQ(chat_count("violation"), 0);
    EXPECT_TRUE(state().link.opered);
    ASSERT_NE(state().link.server, nullptr);
}

TEST_F(ServicesEndToEnd, AUserHoldingTheServicesNickIsNoServices) {
    auto victim = client("victim", "v", "127.0.1.20");
    auto other = client("victim2", "v2", "127.0.1.21");
    ASSERT_TRUE(run_until([] { return find_user_by_nick("victim2") != nullptr; }, 10s));
    // The services go away and an ordinary user of the monitored server
    // takes their nick.
    services_->send("QUIT :maintenance");
    ASSERT_TRUE(services_->wait_for_text("ERROR :Closing Link", 5s));
    std::unique_ptr<IrcClient> fake;
    ASSERT_TRUE(run_until(
        [&] {
            try {
                fake = client("OperServ", "fk", "127.0.1.22");
                return true;
            } catch (const std::exception&) {
                return false;  // the quit has not reached this server yet
            }
        },
        10s));
    fake->send("NOTICE mon :victim!~v@127.0.1.20");
    fake->send("NOTICE mon :~v2@127.0.1.21 - 4 users");
    fake->send("NOTICE mon :- victim2 on irc.test");
    ASSERT_TRUE(warned("Ignoring services report from OperServ: not on services.test")) << warn_seen_ << trace();
    // Nothing more comes of it: no K-line, no report, one warning.
    run_until([] { return false; }, 1s);
    const std::string t = trace();
    EXPECT_EQ(t.find("KLINE"), std::string::npos) << t;
    EXPECT_EQ(warn_count("Ignoring services report"), 1);
    EXPECT_EQ(chat_count(" reports "), 0);
    EXPECT_EQ(warn_count(" reports "), 0);
    EXPECT_TRUE(still_connected(*victim));
    EXPECT_TRUE(still_connected(*other));
}
