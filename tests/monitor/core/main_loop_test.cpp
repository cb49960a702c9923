/*
 * Runs the monitor's main loop one turn at a time against connections whose other end the test
 * holds, and checks which callbacks run, in what order, and what is sent. Time comes from
 * state().now, which the tests move by hand, so timeouts of minutes pass at once. Callbacks append
 * to one shared list that SetUp() clears. Later tests follow the server link through its life:
 * closing it schedules a reconnect event, that event opens a pending connection, and registration
 * turns it into a server connection with a line handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/irc/server_link.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

namespace {

// Connection callbacks are plain functions and cannot capture a test's variables, so they record
// here, in the order they run.
std::vector<std::string> calls;

void note_line(connection& c) { calls.push_back("line:" + std::string(current_line(c))); }
void note_write(connection& c) {
    calls.push_back("write");
    // A socket with room in its buffer is writable on each turn, so a callback left in place would
    // run again and again.
    c.write = nullptr;
}
// Takes nothing from the socket, which lets the test show that the loop has not read it either.
void note_pending_read(connection&) { calls.push_back("pending-read"); }
void note_timeout(connection& c) {
    calls.push_back("timeout");
    // The handler closes the connection itself. The same holds for note_close().
    close_connection(c);
}
void note_close(connection& c) {
    calls.push_back("close");
    close_connection(c);
}
/// Closes the other connection it was told about.
connection* victim = nullptr;
// A null victim is allowed: then the line is just recorded.
void close_victim(connection& c) {
    calls.push_back("line:" + std::string(current_line(c)));
    if (victim) close_connection(*victim);
}

class Loop : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        init_events();
        calls.clear();
        // The globals outlive a test, and a victim left from an earlier one would point to a
        // connection that is gone.
        victim = nullptr;
    }
    void advance(int seconds) { set_time(state().now + seconds); }
};

}  // namespace

// Counted from the start, 150 seconds send nothing, 151 send a PING, and 161 send no second one.
// The PONG then restarts the count at 161: after 151 more seconds a new PING goes out, after 300
// the link still stands, and after 301 it times out. Both limits are exceeded, not merely reached.
TEST_F(Loop, KeepAlivePingAfterHalfTheTimeoutAndCloseAfterAll) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    server.conn->timeout = 300;
    server.conn->last_activity = state().now;
    server.conn->read = note_line;
    server.conn->close = note_close;
    server.conn->timeout_expired = note_timeout;

    advance(150);
    loop_once(0);
    EXPECT_EQ(server.received(), "") << "150 seconds are not more than half";
    advance(1);
    loop_once(0);
    EXPECT_EQ(server.received(), "PING noctua\n");
    advance(10);
    loop_once(0);
    EXPECT_EQ(server.received(), "") << "only one PING outstanding";

    // Any byte received allows the next PING.
    server.say("PONG x\r\n");
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"line:PONG x"});
    EXPECT_FALSE(state().link.ping_outstanding);
    advance(151);
    loop_once(0);
    EXPECT_EQ(server.received(), "PING noctua\n");

    advance(149);
    loop_once(0);
    EXPECT_EQ(calls.size(), 1u) << "300 seconds are not more than the timeout";
    advance(1);
    loop_once(0);
    EXPECT_EQ(calls.back(), "timeout");
    // note_timeout() does no more than close the connection, yet the link's pointer is null
    // afterwards, so later code does not follow a pointer to a freed slot.
    EXPECT_EQ(state().link.server, nullptr);
}

// The flag belongs to the server link, but input on a chat clears it too, while the server itself
// stays silent.
TEST_F(Loop, ByteOnAnyConnectionClearsThePingFlag) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    chat.conn->read = note_line;
    state().link.ping_outstanding = true;
    chat.say("hello\n");
    loop_once(0);
    EXPECT_FALSE(state().link.ping_outstanding);
}

// On expiry the loop uses timeout_expired if it is set, otherwise close, otherwise it closes the
// connection itself. The third connection has been given no timeout and stays open, which leaves a
// count of 1.
TEST_F(Loop, TimeoutFallsBackToCloseThenToClosing) {
    PeerConnection with_close(KIND_CHAT);
    with_close.conn->timeout = 10;
    with_close.conn->last_activity = state().now;
    with_close.conn->close = note_close;
    PeerConnection bare(KIND_CHAT);
    bare.conn->timeout = 10;
    bare.conn->last_activity = state().now;
    PeerConnection no_timeout(KIND_CHAT);
    advance(11);
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    // The slot can still be looked at after closing; its kind marks it as free.
    EXPECT_EQ(bare.conn->kind, KIND_FREE);
    EXPECT_EQ(no_timeout.conn->kind, KIND_CHAT);
    EXPECT_EQ(state().connections.count, 1);
}

// Both conditions are met before the turn begins, so the order of the two calls comes from the
// loop.
TEST_F(Loop, WritableIsHandledBeforeReadable) {
    PeerConnection chat(KIND_CHAT);
    chat.conn->write = note_write;
    chat.conn->read = note_line;
    chat.say("in\n");
    loop_once(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"write", "line:in"}));
}

// Being readable is passed on as a bare signal, since the read callback of a pending link is
// register_with_server(), which sends its own lines first. Bytes that the server sent early must
// wait for the handler installed there.
TEST_F(Loop, PendingConnectionIsToldItIsReadableAndNothingIsRead) {
    PeerConnection pending(KIND_PENDING);
    pending.conn->read = note_pending_read;
    pending.say("data\n");
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"pending-read"});
    char buf[16];
    EXPECT_EQ(::read(pending.conn->fd.get(), buf, sizeof buf), 5) << "the bytes are still there";
}

TEST_F(Loop, EndOfStreamCallsClose) {
    PeerConnection chat(KIND_CHAT);
    chat.conn->close = note_close;
    ::shutdown(chat.peer, SHUT_WR);
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    EXPECT_EQ(state().connections.count, 0);
}

// Both connections have input when the turn starts. The first callback closes the second
// connection, so the loop must check again before serving it: a list of ready connections made
// earlier may name one that no longer exists.
TEST_F(Loop, CallbackMayCloseAnotherReadyConnection) {
    PeerConnection first(KIND_CHAT);
    PeerConnection second(KIND_CHAT);
    first.conn->read = close_victim;
    second.conn->read = note_line;
    victim = second.conn;
    first.say("a\n");
    second.say("b\n");
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"line:a"});
    EXPECT_EQ(state().connections.count, 1);
}

TEST_F(Loop, DueEventsRunEveryTurn) {
    static int runs = 0;
    runs = 0;
    // The interval is 1 second, so each advance(1) makes the event due once more. No connection
    // exists here, so events do not depend on input.
    add_event("count", [](std::uintptr_t) { ++runs; }, 0, 1);
    advance(1);
    loop_once(0);
    advance(1);
    loop_once(0);
    EXPECT_EQ(runs, 2);
}

TEST_F(Loop, OneHundredTwentyNinthConnectionIsRefused) {
    for (int i = 0; i < CONNECTION_MAXIMUM; ++i) ASSERT_NE(make_connection(), nullptr) << i;
    EXPECT_EQ(make_connection(), nullptr);
    EXPECT_EQ(state().connections.count, CONNECTION_MAXIMUM);
    // Closing one connection frees its place, and the next make_connection() succeeds again.
    close_connection(*state().connections.live.front());
    EXPECT_NE(make_connection(), nullptr);
}

TEST_F(Loop, ServerLinkClosedTwiceSchedulesOneReconnect) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    state().link.opered = true;
    server_link_closed(server.conn);
    // The same loss can be reported more than once, and the second report finds the reconnect
    // already scheduled. Two such events would open two links.
    server_link_closed(nullptr);
    EXPECT_FALSE(state().link.opered);
    EXPECT_EQ(state().link.server, nullptr);
    int reconnects = 0;
    for (const auto& slot : state().events.slots)
        if (slot.active == EVENT_YES && slot.function == reconnect) {
            ++reconnects;
            // The clock has not moved since the call, so the delay is exactly 30 seconds.
            EXPECT_EQ(slot.next_run, state().now + 30);
            EXPECT_STREQ(slot.name, "reconnect");
        }
    EXPECT_EQ(reconnects, 1);
    const std::string log = file("logs/error.log");
    EXPECT_NE(log.find("server_link_closed(0x"), std::string::npos);
    EXPECT_NE(log.find("server_link_closed(0x0)"), std::string::npos);
}

// PASS goes first and is left out altogether when no password is configured.
TEST_F(Loop, RegistrationSendsPassUserAndNick) {
    struct Case {
        std::string password;
        std::string expected;
    };
    const Case cases[] = {
        {"linkpw", "PASS linkpw\nUSER monuser here.example irc.example :the monitor\nNICK mon\n"},
        {"", "USER monuser here.example irc.example :the monitor\nNICK mon\n"},
    };
    for (const auto& c : cases) {
        // Drops what the previous row left in the link, such as its nick and the outstanding PING.
        state().link = link_state{};
        state().link.own_host = "here.example";
        state().config.nick = "mon";
        state().config.user_name = "monuser";
        state().config.ircname = "the monitor";
        state().config.server_host = "irc.example";
        state().config.server_password = c.password;
        PeerConnection server(KIND_PENDING);
        state().link.server = server.conn;
        register_with_server(*server.conn);
        EXPECT_EQ(server.received(), c.expected);
        EXPECT_EQ(server.conn->kind, KIND_SERVER);
        EXPECT_EQ(server.conn->timeout, 300);
        // Registration counts as an outstanding PING, so no keep-alive is sent until a first byte
        // has arrived.
        EXPECT_TRUE(state().link.ping_outstanding);
        EXPECT_EQ(state().link.own_nick, "mon");
        close_connection(*server.conn);
    }
}

// A link_timeout already known replaces the 300 seconds seen in the previous test. The nick held
// before is given up, and own_nick follows the configuration again.
TEST_F(Loop, RegistrationUsesTheServersTimeoutAndStartsFromTheConfiguredNick) {
    state().link.link_timeout = 195;
    state().link.own_nick = "mon3";  // held on the link before
    state().config.nick = "mon";
    PeerConnection server(KIND_PENDING);
    state().link.server = server.conn;
    register_with_server(*server.conn);
    EXPECT_EQ(server.conn->timeout, 195);
    EXPECT_NE(server.received().find("NICK mon\n"), std::string::npos);
    EXPECT_EQ(state().link.own_nick, "mon");
}

TEST_F(Loop, RegistrationHandsLinesToTheInstalledHandler) {
    state().server_line_handler = note_line;
    PeerConnection server(KIND_PENDING);
    state().link.server = server.conn;
    // Registration runs as the read callback of the pending link. It changes the kind to
    // KIND_SERVER and installs server_line_handler, so the waiting line is delivered on the second
    // turn.
    server.conn->read = register_with_server;
    server.conn->last_activity = state().now;
    server.say(":irc.test 001 mon :Welcome\r\n");
    loop_once(0);  // readable: registration, nothing read
    EXPECT_TRUE(calls.empty());
    loop_once(0);
    EXPECT_EQ(calls, std::vector<std::string>{"line::irc.test 001 mon :Welcome"});
}

TEST_F(Loop, PasswordsNeverReachTheTrace) {
    ASSERT_TRUE(open_debug_trace());
    state().debug = true;
    state().config.server_password = "linkpw-secret";
    state().config.nick = "mon";
    PeerConnection server(KIND_PENDING);
    state().link.server = server.conn;
    register_with_server(*server.conn);
    // The password is an argument of the format, so hiding it has to work on the finished line as
    // well as on PASS.
    send_to_server("OPER monitor {}", "operpw-secret");
    close_debug_trace();
    const std::string trace = file("logs/noctua.log");
    EXPECT_NE(trace.find("<PASS ***"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<OPER ***"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<NICK mon"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    // The masking applies to the trace alone; the server still gets the real password.
    EXPECT_NE(server.received().find("PASS linkpw-secret\n"), std::string::npos);
}

TEST_F(Loop, FailedReconnectEndsTheProcess) {
    state().config.server_host = "no-such-host.invalid";
    state().config.server_port = "6667";
    add_event("reconnect", reconnect, 0, 30);
    // The call runs in a child process, so its exit does not end the tests. The log it writes is
    // on disk and can be read here. Names under .invalid are reserved and do not resolve.
    EXPECT_EXIT(reconnect(0), ::testing::ExitedWithCode(255), "");
    EXPECT_NE(file("logs/error.log").find("server_link_closed() invalid socket quitting\n"), std::string::npos);
}

TEST_F(Loop, ReconnectReplacesItsEventWithAPendingLink) {
    state().config.server_host = "127.0.0.1";
    state().config.server_port = "1";  // nobody listens; the attempt is still made
    add_event("reconnect", reconnect, 0, 30);
    reconnect(0);
    // The event was added with a repeat of 30 seconds. If it stayed, it would start another
    // attempt while this one is under way.
    EXPECT_EQ(find_event(reconnect, 0), -1);
    ASSERT_NE(state().link.server, nullptr);
    // The call returns before the connection attempt is settled: the link is pending, with a
    // descriptor and a 60-second limit of its own.
    EXPECT_EQ(state().link.server->kind, KIND_PENDING);
    EXPECT_EQ(state().link.server->timeout, 60);
    EXPECT_TRUE(state().link.server->fd);
}

TEST_F(Loop, ReconnectClosesALinkTheServerKeptOpen) {
    // An ERROR names the link closed, but the server has not closed it yet.
    PeerConnection old_link(KIND_SERVER);
    state().link.server = old_link.conn;
    old_link.conn->last_activity = state().now;
    state().config.server_host = "127.0.0.1";
    state().config.server_port = "1";  // refused: the new link comes and goes
    server_link_closed(nullptr);
    // The reconnect is due 30 seconds after the close, so at 31 it runs within this turn. It must
    // close the old link before opening the new one, or two would be open at once.
    advance(31);
    loop_once(0);
    EXPECT_TRUE(old_link.closed_by_monitor());
    ASSERT_NE(state().link.server, nullptr);
    EXPECT_EQ(state().link.server->kind, KIND_PENDING);
    EXPECT_EQ(state().connections.count, 1);
    // At every later moment the monitor holds at most one server link.
    for (int turn = 0; turn < 8; ++turn) {
        advance(10);
        loop_once(0);
        EXPECT_LE(state().connections.count, 1) << turn;
    }
}
