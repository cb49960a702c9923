// The server link against a real ircd-hybrid, seen from the server's side
// by a second client that the test connects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

/// Asks the server about `nick` until it answers 311 or the deadline
/// passes; returns the 311 line.
std::optional<std::string> whois_until_present(IrcClient& client, const std::string& nick,
                                               std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
        client.send("WHOIS " + nick);
        auto reply = client.wait_for(
            [](const std::string& l) {
                const auto w = irc_words(l);
                return w.size() > 1 && (w[1] == "311" || w[1] == "401");
            },
            2s);
        if (reply && irc_words(*reply)[1] == "311") return reply;
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

/// A watching oper on the server, from 127.0.0.2.
std::unique_ptr<IrcClient> watcher(const IrcdServer& server, const std::string& nick = "watcher") {
    auto c = std::make_unique<IrcClient>(server.port(), "127.0.0.2");
    c->register_as(nick, "watch");
    c->oper_up("monitor", "operpass");
    return c;
}

struct RegistrationCase {
    const char* name;
    std::string server_password;
    std::string extra_lines;
    std::string expected_host;   // the address the server saw
    std::string expected_class;  // the class the server put the monitor in
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class Registration : public ::testing::TestWithParam<RegistrationCase> {};

}  // namespace

TEST_P(Registration, ServerSeesPassUserAndNick) {
    const auto& param = GetParam();
    IrcdServer server;
    server.start();
    NoctuaSettings settings;
    settings.port = server.port();
    settings.server_password = param.server_password;
    settings.extra_lines = param.extra_lines;
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    // The watcher hears the connect notice, which names the class the
    // server put the monitor in before it became an operator.
    auto watch = watcher(server);
    watch->send("MODE watcher +c");
    ASSERT_TRUE(watch->wait_for_text(" MODE watcher ", 5s));
    monitor.start();
    const auto connecting = watch->wait_for_text("Client connecting: mon ", 15s);
    ASSERT_TRUE(connecting) << server.log_text();
    EXPECT_NE(connecting->find(" (~mon@" + param.expected_host + ") [" + param.expected_host + "] {" +
                               param.expected_class + "} [monitor gecos]"),
              std::string::npos)
        << *connecting;

    const auto whois = whois_until_present(*watch, "mon", 15s);
    ASSERT_TRUE(whois) << monitor.stderr_text() << server.log_text();
    // 311 watcher mon ~mon 127.0.0.1 * :monitor gecos
    const auto w = irc_words(*whois);
    ASSERT_EQ(w.size(), 8u) << *whois;
    EXPECT_EQ(w[3], "mon");
    EXPECT_EQ(w[4], "~mon");
    EXPECT_EQ(w[5], param.expected_host);
    EXPECT_EQ(w[7], "monitor gecos");

    // Once an operator, the monitor is listed under its own user@host.
    watch->send("TRACE mon");
    const auto trace = watch->wait_for(
        [](const std::string& l) {
            const auto t = irc_words(l);
            return t.size() > 1 && (t[1] == "205" || t[1] == "204");
        },
        5s);
    ASSERT_TRUE(trace);
    const auto t = irc_words(*trace);
    ASSERT_GE(t.size(), 6u) << *trace;
    EXPECT_EQ(t[5], "mon[~mon@" + param.expected_host + "]") << *trace;
}

INSTANTIATE_TEST_SUITE_P(
    Link, Registration,
    ::testing::Values(RegistrationCase{"WithPassword", "monitorpass", "", "127.0.0.1", "monitor"},
                      RegistrationCase{"WithoutPassword", "", "", "127.0.0.1", "users"},
                      RegistrationCase{"FromTheVirtualHost", "", "V:127.0.0.5\n", "127.0.0.5", "users"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkLifecycle, ReconnectsWithinTheIntervalAfterTheServerRestarts) {
    IrcdServer server;
    server.start();
    NoctuaSettings settings;
    settings.port = server.port();
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();
    {
        auto watch = watcher(server);
        ASSERT_TRUE(whois_until_present(*watch, "mon", 15s)) << server.log_text();
    }
    server.stop();
    const auto lost = clock_type::now();
    server.start();
    auto watch = watcher(server, "watcher2");
    const auto back = whois_until_present(*watch, "mon", 45s);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - lost);
    ASSERT_TRUE(back) << "not back after " << elapsed.count() << " s; " << monitor.file("logs/error.log");
    // The reconnect event waits 30 seconds; one connect adds little.
    EXPECT_GE(elapsed.count(), 28);
    EXPECT_LE(elapsed.count(), 40);
    EXPECT_TRUE(monitor.alive());
    EXPECT_NE(monitor.file("logs/error.log").find("server_link_closed(0x"), std::string::npos);
}

TEST(LinkLifecycle, SilentServerIsDroppedAfterSixtySecondsAndRetried) {
    // Accepts the TCP connection and never says a word.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    NoctuaSettings settings;
    settings.port = ntohs(sa.sin_port);
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();

    auto accept_within = [&](std::chrono::seconds limit) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0) return -1;
        return accept(listener, nullptr, nullptr);
    };
    const int first = accept_within(10s);
    ASSERT_GE(first, 0);
    const auto connected = clock_type::now();

    // Nothing is sent to a server that has not spoken: the registration
    // waits for it. The end of stream comes after the timeout.
    pollfd p{first, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 70000), 1);
    char byte;
    EXPECT_EQ(read(first, &byte, 1), 0);
    const auto dropped = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - connected);
    EXPECT_GE(dropped.count(), 59);
    EXPECT_LE(dropped.count(), 63);

    const int second = accept_within(40s);
    ASSERT_GE(second, 0) << "no second attempt";
    const auto retried =
        std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - connected) - dropped;
    EXPECT_GE(retried.count(), 28);
    EXPECT_LE(retried.count(), 33);
    close(first);
    close(second);
    close(listener);
}

namespace {

/// The client lines (203 unregistered, 204 oper, 205 user) of a TRACE of
/// `target` (everybody when empty) that the oper `watch` asks for; none
/// when the TRACE does not end.
std::optional<std::vector<std::string>> trace_clients(IrcClient& watch, const std::string& target = "") {
    watch.send(target.empty() ? "TRACE" : "TRACE " + target);
    std::vector<std::string> clients;
    const auto end = watch.wait_for(
        [&](const std::string& l) {
            const auto w = irc_words(l);
            if (w.size() > 1 && (w[1] == "203" || w[1] == "204" || w[1] == "205")) clients.push_back(l);
            return w.size() > 1 && w[1] == "262";
        },
        5s);
    if (!end) return std::nullopt;
    return clients;
}

/// The connections the server holds from `address`, registered or not; -1
/// when the TRACE does not end.
int connections_from(IrcClient& watch, const std::string& address) {
    const auto clients = trace_clients(watch);
    if (!clients) return -1;
    return static_cast<int>(std::count_if(clients->begin(), clients->end(), [&](const std::string& l) {
        return l.find("@" + address + "]") != std::string::npos;
    }));
}

}  // namespace

TEST(LinkLifecycle, RefusedOperLeavesOneLinkWhileRetrying) {
    IrcdServer server;
    server.start();
    NoctuaSettings settings;
    settings.port = server.port();
    settings.oper_password = "wrong";  // 464 on every attempt
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();
    auto watch = watcher(server);

    // Through the first refusal and the reconnect 30 seconds later.
    int most = 0;
    int samples = 0;
    const auto until = clock_type::now() + 40s;
    while (clock_type::now() < until) {
        const int n = connections_from(*watch, "127.0.0.1");
        ASSERT_GE(n, 0) << server.log_text();
        most = std::max(most, n);
        ++samples;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_LE(most, 1) << samples << " samples";
    // It was refused, and tried again.
    const std::string log = monitor.file("logs/error.log");
    std::size_t closes = 0;
    for (std::size_t at = log.find("server_link_closed(0x"); at != std::string::npos;
         at = log.find("server_link_closed(0x", at + 1))
        ++closes;
    EXPECT_GE(closes, 2u) << log;
    EXPECT_TRUE(monitor.alive());
    monitor.stop();

    // Corrected and restarted, the monitor becomes an operator on one link.
    settings.oper_password = "operpass";
    NoctuaProcess corrected(NOCTUA_BIN, settings.config_text());
    corrected.start();
    bool opered = false;
    for (int i = 0; i < 60 && !opered; ++i) {
        const auto mon = trace_clients(*watch, "mon");
        opered = mon && mon->size() == 1 && irc_words(mon->front())[1] == "204";
        if (!opered) std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(opered) << corrected.file("logs/error.log");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(connections_from(*watch, "127.0.0.1"), 1) << i;
        std::this_thread::sleep_for(250ms);
    }
}
