// The server link over either family: a host's next address is tried when
// one does not answer, and registration writes an address host safely.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "monitor/core/main_loop.hpp"
#include "monitor/core/state.hpp"
#include "monitor/irc/server_link.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/ircd_harness.hpp"

using monitor_test::MonitorTest;

namespace {

/// The address family of the socket `fd`.
int family_of(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return sa.ss_family;
}

class ServerLink : public MonitorTest {
protected:
    void TearDown() override {
        if (state().link.server) close_connection(*state().link.server);
        reap_closed_connections();
        if (listener_ >= 0) close(listener_);
        if (accepted_ >= 0) close(accepted_);
        MonitorTest::TearDown();
    }
    /// Listens on 127.0.0.1 at a port the system picks; returns the port.
    int listen_ipv4() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }
    int listener_ = -1;
    int accepted_ = -1;
};

}  // namespace

TEST_F(ServerLink, AnAddressThatDoesNotAnswerGivesWayToTheNext) {
    if (!testing_support::ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    auto& s = state();
    s.config.nick = "mon";
    s.config.user_name = "mon";
    s.config.ircname = "monitor gecos";
    s.config.server_host = "::1";
    s.link.own_host = "localhost";
    const int port = listen_ipv4();  // nothing listens on [::1] at this port
    connection* link = connect_to_server("::1", port);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(family_of(link->fd.get()), AF_INET6);
    // As if the host name had resolved to ::1 first and 127.0.0.1 second.
    s.link.untried_addresses = {"127.0.0.1"};

    pollfd p{listener_, POLLIN, 0};
    for (int i = 0; i < 100 && poll(&p, 1, 0) == 0; ++i) loop_once(20);
    ASSERT_EQ(poll(&p, 1, 0), 1) << "the link never tried 127.0.0.1";
    EXPECT_EQ(state().link.server, link);
    EXPECT_EQ(link->kind, KIND_PENDING);
    EXPECT_EQ(family_of(link->fd.get()), AF_INET);
    EXPECT_TRUE(s.link.untried_addresses.empty());

    // The server speaks: registration follows on the address that answered.
    accepted_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(accepted_, 0);
    ASSERT_GT(write(accepted_, "NOTICE * :hello\r\n", 17), 0);
    std::string got;
    for (int i = 0; i < 100 && got.find("NICK mon") == std::string::npos; ++i) {
        loop_once(20);
        pollfd r{accepted_, POLLIN, 0};
        char buf[512];
        if (poll(&r, 1, 0) == 1) {
            const ssize_t n = read(accepted_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(link->kind, KIND_SERVER);
    // "::1" as a parameter would be read as the last one.
    EXPECT_EQ(got, "USER mon localhost 0::1 :monitor gecos\nNICK mon\n");
}

TEST_F(ServerLink, AHostOfOneFamilyOnlyIsTriedOnce) {
    const int port = listen_ipv4();
    connection* link = connect_to_server("127.0.0.1", port);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(family_of(link->fd.get()), AF_INET);
    EXPECT_TRUE(state().link.untried_addresses.empty());
    EXPECT_EQ(state().link.connecting_port, port);
    EXPECT_EQ(connect_to_server("no-such-host.invalid", port), nullptr);
}

TEST_F(ServerLink, ALinkNotWelcomedAMinuteAfterItsConnectIsClosedWhateverItReceives) {
    auto& s = state();
    s.config.nick = "mon";
    s.config.user_name = "mon";
    s.config.ircname = "monitor gecos";
    init_events();
    const int port = listen_ipv4();
    const std::time_t start = s.now;
    connection* link = connect_to_server("127.0.0.1", port);
    ASSERT_NE(link, nullptr);
    pollfd p{listener_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    accepted_ = accept(listener_, nullptr, nullptr);
    // A server that keeps talking (433 after 433, say) but never welcomes.
    for (std::time_t t = start; t <= start + 60; t += 5) {
        set_time(t);
        ASSERT_GT(write(accepted_, ":irc.test 433 * mon :Nickname is already in use.\r\n", 50), 0);
        for (int i = 0; i < 20 && link->last_activity < t; ++i) loop_once(10);
        ASSERT_EQ(state().link.server, link) << "closed " << t - start << " s after the connect";
        EXPECT_EQ(link->last_activity, t);
    }
    EXPECT_EQ(link->kind, KIND_SERVER);
    // Past the minute, as for the idle timeouts.
    set_time(start + 61);
    loop_once(0);
    EXPECT_EQ(state().link.server, nullptr);
    EXPECT_GE(find_event(reconnect, 0), 0);
    EXPECT_NE(file("logs/error.log").find("no welcome from the server within 60 seconds of the connect"),
              std::string::npos);
}
