// The parser against a real ircd-hybrid: oper-up and channel join, the
// keep-alive, CTCP replies, nick collisions and kicks, seen by a test
// client; and the client tables filled from the server's TRACE, read from
// a monitor run inside the test process.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "monitor/config/config.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/startup.hpp"
#include "monitor/core/state.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

/// True when `line` is `command` from `nick` (any user@host).
bool is_from(const std::string& line, const std::string& nick, const std::string& command) {
    // The prefix must open with ":nick!", so "mon" does not match a line from "mon7", and a line
    // the server sends under its own name does not match at all.
    const auto w = irc_words(line);
    return w.size() > 1 && w[0].rfind(":" + nick + "!", 0) == 0 && w[1] == command;
}

/// A channel member who sees the monitor arrive; opped when first in.
std::unique_ptr<IrcClient> member(const IrcdServer& server, const std::string& nick, const std::string& address) {
    auto c = std::make_unique<IrcClient>(server.port(), address);
    c->register_as(nick, "tst");
    c->send("JOIN #ops");
    // 366 ends the names list that follows a JOIN, so once it arrives this client is in the
    // channel and will see whoever joins next. EXPECT is used because the function returns a
    // value, which the ASSERT macros do not allow.
    EXPECT_TRUE(c->wait_for_text(" 366 ", 5s));
    return c;
}

NoctuaSettings settings_for(const IrcdServer& server) {
    NoctuaSettings s;
    s.port = server.port();
    // The same channel that member() joins; with any other one the tests would wait in vain for
    // the monitor's JOIN.
    s.extra_lines = "C:#ops\n";
    return s;
}

}  // namespace

TEST(ParserE2e, OpersUpJoinsAndAnswersCtcp) {
    IrcdServer server;
    server.start();
    // The tester must be in the channel before the monitor starts, or it would miss the JOIN that
    // the first wait looks for.
    auto tester = member(server, "tester", "127.0.0.2");
    NoctuaProcess monitor(NOCTUA_BIN, settings_for(server).config_text());
    monitor.start();

    ASSERT_TRUE(tester->wait_for([](const std::string& l) { return is_from(l, "mon", "JOIN"); }, 15s))
        << monitor.stderr_text() << server.log_text();
    // The server lists the monitor among its operators.
    tester->send("WHOIS mon");
    // 313 is the WHOIS reply for an operator. The monitor sends OPER ahead of JOIN on the same
    // link, so the server has dealt with the OPER by the time the JOIN is seen.
    EXPECT_TRUE(tester->wait_for([](const std::string& l) { return irc_words(l).size() > 1 && irc_words(l)[1] == "313"; }, 5s));

    // A CTCP request is a PRIVMSG whose text stands between two \x01 bytes, and its answer comes
    // back as a NOTICE. The V after \x01 is no hex digit, so the escape ends where it should.
    tester->send("PRIVMSG mon :\x01VERSION\x01");
    const auto version = tester->wait_for([](const std::string& l) { return is_from(l, "mon", "NOTICE"); }, 5s);
    ASSERT_TRUE(version);
    // The last word is the whole trailing parameter, spaces included, so the comparison covers
    // both \x01 marks and leaves no room for extra text.
    EXPECT_EQ(irc_words(*version).back(), fmt::format("\x01VERSION {}({})\x01", NOCTUA_VERSION, NOCTUA_SERIAL));

    tester->send("PRIVMSG mon :\x01PING 1766400000 123\x01");
    const auto ping = tester->wait_for([](const std::string& l) { return is_from(l, "mon", "NOTICE"); }, 5s);
    ASSERT_TRUE(ping);
    // The argument must come back unchanged, both numbers included, since the asker works out the
    // delay from it.
    EXPECT_EQ(irc_words(*ping).back(), "\x01PING 1766400000 123\x01");
}

TEST(ParserE2e, RejoinsWhenKicked) {
    IrcdServer server;
    server.start();
    // Being first in the channel makes this client its operator; without that the server would
    // refuse the KICK below.
    auto op = member(server, "chanop", "127.0.0.2");
    NoctuaProcess monitor(NOCTUA_BIN, settings_for(server).config_text());
    monitor.start();
    ASSERT_TRUE(op->wait_for([](const std::string& l) { return is_from(l, "mon", "JOIN"); }, 15s)) << server.log_text();
    op->send("KICK #ops mon :out");
    // The KICK is awaited before the second JOIN, so that the JOIN after it can only be the return
    // and not the first arrival.
    ASSERT_TRUE(op->wait_for([](const std::string& l) { return irc_words(l).size() > 1 && irc_words(l)[1] == "KICK"; }, 5s));
    EXPECT_TRUE(op->wait_for([](const std::string& l) { return is_from(l, "mon", "JOIN"); }, 5s));
}

TEST(ParserE2e, TakesAnAlternateNickWhenItsNickIsInUse) {
    IrcdServer server;
    server.start();
    // The squatter registers with the user name "tst", so its own prefix reads ":mon!~tst@" and
    // differs from the monitor's in the user part.
    auto squatter = member(server, "mon", "127.0.0.2");
    NoctuaProcess monitor(NOCTUA_BIN, settings_for(server).config_text());
    monitor.start();
    const auto join = squatter->wait_for(
        [](const std::string& l) {
            const auto w = irc_words(l);
            // The new nick is not known beforehand, so is_from() cannot be used. The line is
            // recognised by a nick that begins with "mon" together with the monitor's user name
            // "~mon".
            return w.size() > 2 && w[1] == "JOIN" && w[0].rfind(":mon", 0) == 0 && w[0].find("!~mon@") != std::string::npos;
        },
        15s);
    ASSERT_TRUE(join) << server.log_text();
    const std::string nick = irc_words(*join)[0].substr(1, irc_words(*join)[0].find('!') - 1);
    // Three letters of the configured nick plus one digit. The size is asserted first because the
    // next line reads nick[3].
    ASSERT_EQ(nick.size(), 4u) << nick;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(nick[3]))) << nick;
}

TEST(ParserE2e, AnswersServerPingsAndStaysConnected) {
    // An operator block that keeps the monitor in the class whose clients
    // the server pings after 5 idle seconds (a refused OPER would end the link).
    IrcdServer server{[] {
        IrcdOptions o;
        o.extra_config = "operator { name = \"fastoper\"; user = \"*@127.0.0.1\"; password = \"fastpass\"; "
                         "encrypted = no; class = \"fastping\"; };\n";
        return o;
    }()};
    server.start();
    auto watch = std::make_unique<IrcClient>(server.port(), "127.0.0.2");
    watch->register_as("watch", "w");
    watch->oper_up("monitor", "operpass");
    auto settings = settings_for(server);
    settings.server_password = "fastping";
    // Name and password have to match the operator block given to the server above.
    settings.oper_name = "fastoper";
    settings.oper_password = "fastpass";
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();
    // The monitor's TRACE line, read up to the end of the listing.
    const auto trace_of_monitor = [&] {
        watch->send("TRACE mon");
        std::vector<std::string> found;
        // Reads on to 262, the end of the TRACE, even after a client line (204 operator, 205
        // user), so that no rest of this answer is left for the next call. With no client line, or
        // after 5 silent seconds, the result is what was found so far, possibly empty.
        while (auto l = watch->wait_for(
                   [](const std::string& l) {
                       const auto w = irc_words(l);
                       return w.size() > 1 && (w[1] == "204" || w[1] == "205" || w[1] == "262");
                   },
                   5s)) {
            const auto w = irc_words(*l);
            if (w[1] == "262") break;
            found = w;
        }
        return found;
    };
    bool present = false;
    // Up to 30 tries half a second apart, as the monitor needs time to connect and register. A try
    // whose TRACE gets no 262 takes another 5 seconds.
    for (int i = 0; i < 30 && !present; ++i) {
        // More than five words means a client line came: prefix, numeric, target, type, class and
        // then "mon[user@host]" at index 5, which the checks below read.
        present = trace_of_monitor().size() > 5;
        if (!present) std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(present) << server.log_text();
    // Four times the ping interval without anything to say but PONG.
    std::this_thread::sleep_for(22s);
    const auto later = trace_of_monitor();
    ASSERT_GE(later.size(), 6u);
    // Still in the quickly pinged class after OPER; in a slower class the wait above would prove
    // nothing.
    EXPECT_EQ(later[4], "fastping");
    EXPECT_EQ(later[5].substr(0, 4), "mon[");
    EXPECT_TRUE(monitor.alive());
    // A live process does not prove a live link, because the monitor outlasts a lost link and
    // reconnects. The server's log is therefore searched for a timeout too.
    EXPECT_EQ(server.log_text().find("Ping timeout"), std::string::npos);
}

namespace {

/// The monitor's state between tests that run it in this process.
class InProcessMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change of directory, since TearDown() has to return there. The
        // monitor's files are then named relative to the temporary directory.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "logs");
        std::filesystem::current_path(dir_.path());
        // Starts from a blank state, so that nothing an earlier test left in this process counts
        // here.
        state() = monitor_state{};
        refresh_now();
    }
    void TearDown() override {
        init_user_tables();
        // Members are destroyed after TearDown(), so the process has left the temporary directory
        // before dir_ goes.
        std::filesystem::current_path(old_cwd_);
        state() = monitor_state{};
    }
    /// Runs loop turns until `done` holds or the time is up.
    template <class F>
    bool run_until(F done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The monitor shares this thread and gets on only while the loop is turned. The
            // condition is tested after a turn, so at least one turn runs even if it already
            // holds, and the last may overrun the limit.
            loop_once(100);
            if (done()) return true;
        }
        return false;
    }
    TempDir dir_;
    std::filesystem::path old_cwd_;
};

/// The one client of host `host` in the tables, or null.
const UserEntry* client_with_host(std::string_view host) {
    const UserEntry* found = nullptr;
    int n = 0;
    for_each_with_host(host, [&](UserEntry& e) {
        found = &e;
        ++n;
    });
    // Two entries for one host give null just as none does, so a client entered twice fails the
    // caller's check.
    return n == 1 ? found : nullptr;
}

}  // namespace

TEST_F(InProcessMonitor, FillsItsTablesFromTheTraceAfterOperUp) {
    IrcdOptions options;
    // Gives one address a host name, so that both a named and an unnamed client are covered.
    options.hosts = {{"127.0.0.5", "dial1.pool.example.com"}};
    IrcdServer server(options);
    server.start();
    std::vector<std::unique_ptr<IrcClient>> clients;
    // Each client has an address of its own, so a lookup by host finds one entry. They register
    // before the monitor connects, which leaves the TRACE as its source for them.
    for (const auto& [address, nick] : {std::pair{"127.0.0.3", "alice"}, {"127.0.0.4", "bob"}, {"127.0.0.5", "carol"}}) {
        clients.push_back(std::make_unique<IrcClient>(server.port(), address));
        clients.back()->register_as(nick, std::string(nick).substr(0, 3));
    }

    NoctuaSettings settings;
    settings.port = server.port();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // read_config() opens it.
    std::ofstream("etc/noctua.cf") << settings.config_text();
    std::ofstream("etc/userlist.cf") << "";
    init_subsystems();
    read_config("etc/noctua.cf");
    state().debug = true;
    ASSERT_TRUE(open_debug_trace());
    state().link.own_host = "localhost";  // start-up sets it after the first connect
    ASSERT_TRUE(connect_to_server(state().config.server_host, server.port()));

    auto& link = state().link;
    // All three conditions are needed: trace_in_progress is also false before the oper-up, and
    // opered becomes true when the TRACE has only been asked for.
    ASSERT_TRUE(run_until([&] { return link.opered && !link.trace_in_progress && user_tables().record_count > 0; }, 20s))
        << "opered " << link.opered << " trace " << link.trace_in_progress << " records "
        << user_tables().record_count << " nick " << link.own_nick << " server " << link.server_name << "\n"
        << testing_support::read_file(dir_.path() / "logs/noctua.log");

    EXPECT_EQ(user_tables().record_count, 4u);  // three clients and the monitor
    const UserEntry* alice = client_with_host("127.0.0.3");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->nick.view(), "alice");
    EXPECT_EQ(alice->user.view(), "~ali");
    EXPECT_EQ(alice->ip.view(), "127.0.0.3");
    EXPECT_EQ(alice->ip_class.view(), "127.0.0");
    // A host without a name gets its first three numbers and ".*" as domain; carol's named host
    // gives "example.com" instead.
    EXPECT_EQ(alice->domain.view(), "127.0.0.*");
    EXPECT_EQ(alice->class_name.view(), "users");
    EXPECT_EQ(alice->connect_time, 0);
    const UserEntry* carol = client_with_host("dial1.pool.example.com");
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->nick.view(), "carol");
    EXPECT_EQ(carol->domain.view(), "example.com");
    EXPECT_EQ(carol->ip.view(), "127.0.0.5");
    EXPECT_EQ(link.own_class, "opers");
    const UserEntry* self = client_with_host("127.0.0.1");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->nick.view(), "mon");

    // The memory report counts what the TRACE brought.
    int fds[2];
    // The report is written into one end and read from the other. Non-blocking ends make the read
    // fail at once, instead of hanging, when nothing was written.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    connection report{};
    report.fd.reset(fds[0]);
    report_memory(report);
    char buf[1024] = {};
    // One byte less than the buffer leaves the final zero in place, so buf can be used as a
    // string.
    const ssize_t n = read(fds[1], buf, sizeof buf - 1);
    close(fds[1]);
    ASSERT_GT(n, 0);
    // The size is computed from UserLink, so a change to that type does not break the test.
    EXPECT_NE(std::string(buf).find(fmt::format("Total host_table memory {}/4 entries", 4 * sizeof(UserLink))),
              std::string::npos)
        << buf;

    // Closed while state() still holds the pointer, because TearDown() resets the state. Reaping
    // is a separate step after closing.
    if (link.server) close_connection(*link.server);
    reap_closed_connections();
}
