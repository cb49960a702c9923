// Queued output over real sockets: a chat that stops reading, a server link
// whose front line was only partly taken, and the server's pace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/core/main_loop.hpp"
#include "monitor/core/output.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

namespace {

/// A connection over loopback TCP with small buffers, so that the monitor's
/// writes stop short; the test reads the far end when it chooses.
struct TcpPeer {
    connection* conn = nullptr;
    int peer = -1;

    explicit TcpPeer(int kind, user_flags flags = 0) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || ::listen(listener, 1) != 0)
            throw std::runtime_error("listener");
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("connect");
        const int own = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (own < 0) throw std::runtime_error("accept");
        ::setsockopt(own, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(own, F_SETFL, ::fcntl(own, F_GETFL) | O_NONBLOCK);
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
        conn = make_connection();
        if (!conn) throw std::runtime_error("no connection slot");
        conn->fd.reset(own);
        conn->kind = kind;
        conn->flags = flags;
    }
    ~TcpPeer() { ::close(peer); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    /// What has arrived so far.
    std::string read_some() const {
        std::string out;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(peer, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

/// The lines of `text`; the text must end with a line feed.
std::vector<std::string> lines_of(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

/// Report line `i`: its number and a tail whose length varies with it, so
/// that lines of many lengths meet the socket's limit.
std::string report(int i) {
    return fmt::format("report {:05d} {}", i, std::string(static_cast<std::size_t>(20 + (i * 37) % 450), 'r'));
}

/// Turns the loop while reading the peer, until the queue has drained and
/// nothing more arrives (bounded).
std::string drain(TcpPeer& t) {
    std::string got;
    for (int turn = 0; turn < 100000; ++turn) {
        loop_once(0);
        const std::string more = t.read_some();
        got += more;
        if (more.empty() && t.conn->output.lines.empty() && turn > 2) break;
    }
    return got;
}

}  // namespace

TEST_F(MonitorTest, ChatThatStopsReadingGetsWholeLinesAndOneDropNote) {
    TcpPeer slow(KIND_CHAT, FLAG_OPER | FLAG_WARN);
    PeerConnection other(KIND_CHAT, FLAG_OPER | FLAG_WARN);
    constexpr int produced = 10000;
    std::string other_got;
    for (int i = 0; i < produced; ++i) {
        send_to_opers(nullptr, FLAG_WARN, "{}", report(i));
        if (i % 100 == 0) other_got += other.received();  // the other chat keeps reading
    }
    other_got += other.received();
    // The reader that keeps up gets everything, at once.
    EXPECT_EQ(lines_of(other_got).size(), static_cast<std::size_t>(produced));
    // The one that does not holds no more than its bound.
    EXPECT_LE(slow.conn->output.bytes, CHAT_QUEUE_LIMIT);
    EXPECT_GT(slow.conn->output.dropped, 0);

    const auto got = lines_of(drain(slow));
    ASSERT_GE(got.size(), 2u);
    const std::regex note("\\*\\*\\* (\\d+) lines dropped: your connection is too slow");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got.back(), m, note)) << got.back();
    const int reports = static_cast<int>(got.size()) - 1;
    EXPECT_EQ(std::stoi(m[1]), produced - reports);
    // Every other line is one report, whole, in order; the newest is there.
    int last = -1;
    for (int k = 0; k < reports; ++k) {
        const std::string& line = got[static_cast<std::size_t>(k)];
        ASSERT_GT(line.size(), 13u) << k;
        const int i = std::stoi(line.substr(7, 5));
        EXPECT_EQ(line, report(i)) << "line " << k << " was cut";
        EXPECT_GT(i, last);
        last = i;
    }
    EXPECT_EQ(last, produced - 1);
    EXPECT_EQ(slow.conn->output.dropped, 0);
    EXPECT_EQ(slow.conn->output.bytes, 0u);
}

namespace {

/// A byte layer that takes at most `room` bytes in all, as a socket whose
/// buffer is nearly full would; then EAGAIN.
std::string sink;
std::size_t room = 0;
ssize_t short_writer(connection&, std::string_view bytes) {
    if (room == 0) {
        errno = EAGAIN;
        return -1;
    }
    const std::size_t n = std::min(room, bytes.size());
    sink.append(bytes.substr(0, n));
    room -= n;
    return static_cast<ssize_t>(n);
}

/// Line `i` of 100 bytes, line feed included.
std::string line100(int i) { return fmt::format("line {:02d} {}\n", i, std::string(91, 'x')); }

}  // namespace

TEST_F(MonitorTest, UrgentLinesGoRightAfterThePartlyWrittenFrontLine) {
    PeerConnection server(KIND_SERVER);
    sink.clear();
    room = 250;  // lines 0 and 1 whole, half of line 2
    const std::time_t now = state().now;
    for (int i = 0; i < 6; ++i) queue_output(*server.conn, line100(i), line_rank::normal, now, short_writer);
    auto& q = server.conn->output;
    EXPECT_EQ(sink, line100(0) + line100(1) + line100(2).substr(0, 50));
    EXPECT_EQ(q.front_written, 50u);
    EXPECT_EQ(q.bytes, 50u + 3 * 100);
    queue_output(*server.conn, "PONG :irc.test\n", line_rank::urgent, now, short_writer);
    queue_output(*server.conn, "QUIT :bye\n", line_rank::urgent, now, short_writer);
    EXPECT_EQ(sink.size(), 250u);  // the queue waits for writability
    room = 1000;
    EXPECT_TRUE(write_queued(*server.conn, now, short_writer));
    EXPECT_EQ(sink, line100(0) + line100(1) + line100(2) + "PONG :irc.test\nQUIT :bye\n" + line100(3) + line100(4) +
                        line100(5));
    EXPECT_EQ(q.bytes, 0u);
    EXPECT_EQ(q.front_written, 0u);
}

TEST_F(MonitorTest, ALineTheByteLayerRefusedKeepsItsPlaceAndIsOfferedAgainWhole) {
    PeerConnection server(KIND_SERVER);
    sink.clear();
    room = 0;  // nothing fits: the first line is tried and refused
    const std::time_t now = state().now;
    auto& q = server.conn->output;
    q.limit = 250;
    queue_output(*server.conn, line100(0), line_rank::normal, now, short_writer);
    EXPECT_TRUE(q.front_tried);
    queue_output(*server.conn, "PONG :a\n", line_rank::urgent, now, short_writer);
    // Over the bound: the refused front is not what gives way.
    for (int i = 1; i <= 3; ++i) queue_output(*server.conn, line100(i), line_rank::normal, now, short_writer);
    EXPECT_EQ(q.dropped, 2);  // lines 1 and 2 made room for 3
    room = 1000;
    EXPECT_TRUE(write_queued(*server.conn, now, short_writer));
    EXPECT_EQ(sink, line100(0) + "PONG :a\n" + line100(3));
    EXPECT_FALSE(q.front_tried);
}

TEST_F(MonitorTest, FullQueueDropsItsOldestWholeLinesButNotTheStartedOneOrUrgentOnes) {
    PeerConnection chat(KIND_CHAT);
    sink.clear();
    room = 30;
    const std::time_t now = state().now;
    auto& q = chat.conn->output;
    q.limit = 400;
    queue_output(*chat.conn, line100(0), line_rank::normal, now, short_writer);  // started: 30 bytes out
    queue_output(*chat.conn, "PONG :a\n", line_rank::urgent, now, short_writer);  // urgent
    for (int i = 1; i <= 6; ++i) queue_output(*chat.conn, line100(i), line_rank::normal, now, short_writer);
    // 70 + 8 + 300 fit; lines 1 to 3 made room for 4 to 6.
    EXPECT_EQ(q.dropped, 3);
    EXPECT_LE(q.bytes, q.limit);
    room = 10000;
    EXPECT_TRUE(write_queued(*chat.conn, now, short_writer));
    EXPECT_EQ(sink, line100(0) + "PONG :a\n" + line100(4) + line100(5) + line100(6));
}

TEST_F(MonitorTest, PacedServerStartsAtMostItsLinesPerPeriodExceptPongAndQuit) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    server.conn->output.pace = output_pace{3, 2};
    const std::time_t start = state().now;
    for (int i = 0; i < 8; ++i) send_to_server("PRIVMSG #ops :{}", i);
    EXPECT_EQ(server.received(), "PRIVMSG #ops :0\nPRIVMSG #ops :1\nPRIVMSG #ops :2\n");
    EXPECT_FALSE(output_ready(server.conn->output, state().now));
    send_to_server("PONG :irc.test");
    EXPECT_EQ(server.received(), "PONG :irc.test\n");
    // A PONGER or QUITTER is no PONG or QUIT.
    send_to_server("PONGER");
    flush_output(*server.conn);
    EXPECT_EQ(server.received(), "");

    set_time(start + 1);
    EXPECT_FALSE(output_ready(server.conn->output, state().now));
    flush_output(*server.conn);
    EXPECT_EQ(server.received(), "");
    set_time(start + 2);
    EXPECT_TRUE(output_ready(server.conn->output, state().now));
    loop_once(0);
    EXPECT_EQ(server.received(), "PRIVMSG #ops :3\nPRIVMSG #ops :4\nPRIVMSG #ops :5\n");
    send_to_server("QUIT :bye");
    EXPECT_EQ(server.received(), "QUIT :bye\n");
    set_time(start + 4);
    loop_once(0);
    EXPECT_EQ(server.received(), "PRIVMSG #ops :6\nPRIVMSG #ops :7\nPONGER\n");
    EXPECT_TRUE(server.conn->output.lines.empty());
}

TEST_F(MonitorTest, QueueOfAVanishedPeerIsForgotten) {
    TcpPeer gone(KIND_CHAT, FLAG_OPER);
    for (int i = 0; i < 2000; ++i) send_line(*gone.conn, report(i));
    ASSERT_FALSE(gone.conn->output.lines.empty());
    ASSERT_GT(gone.conn->output.dropped, 0);
    // Closed unread: the monitor's next writes fail for good.
    ::close(gone.peer);
    gone.peer = -1;
    for (int turn = 0; turn < 100 && !gone.conn->output.lines.empty(); ++turn) flush_output(*gone.conn);
    EXPECT_TRUE(gone.conn->output.lines.empty());
    EXPECT_EQ(gone.conn->output.bytes, 0u);
    EXPECT_EQ(gone.conn->output.dropped, 0);
}

TEST_F(MonitorTest, ALineTheSocketTookInPartKeepsTheFrontWhateverComesAfter) {
    PeerConnection server(KIND_SERVER);
    sink.clear();
    room = 1000;
    auto& q = server.conn->output;
    q.pace = output_pace{1, 10};
    const std::time_t start = state().now;
    queue_output(*server.conn, line100(0), line_rank::normal, start, short_writer);
    queue_output(*server.conn, line100(1), line_rank::normal, start, short_writer);  // waits for the next period
    EXPECT_FALSE(q.front_tried);
    // Its period comes and the socket takes half of it.
    room = 50;
    EXPECT_FALSE(write_queued(*server.conn, start + 10, short_writer));
    EXPECT_EQ(q.front_written, 50u);
    // Neither an urgent line nor a full queue may take its place.
    queue_output(*server.conn, "PONG :a\n", line_rank::urgent, start + 10, short_writer);
    q.limit = 200;
    for (int i = 2; i <= 4; ++i)
        queue_output(*server.conn, line100(i), line_rank::normal, start + 10, short_writer);
    room = 10000;
    EXPECT_TRUE(write_queued(*server.conn, start + 20, short_writer));
    EXPECT_TRUE(write_queued(*server.conn, start + 30, short_writer));
    EXPECT_EQ(sink, line100(0) + line100(1) + "PONG :a\n" + line100(4));
    EXPECT_EQ(q.bytes, 0u);
}

TEST_F(MonitorTest, PacedBansNeitherWaitBehindNorGiveWayToOtherLines) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    server.conn->output.pace = output_pace{3, 2};
    const std::time_t start = state().now;
    for (int i = 0; i < 3; ++i) send_to_server("PRIVMSG #ops :report {}", i);
    send_to_server("KLINE *@bad.example.net :Clones are prohibited");
    // Users make the monitor answer far more than the pace lets out: the
    // queue passes its bound and gives lines up.
    for (int i = 0; i < 40000; ++i) send_to_server("NOTICE user{} :\x01VERSION noctua\x01", i);
    send_to_server("KILL spammer :Spamming");
    send_to_server("DLINE 10.9.9.9 :Drones");
    EXPECT_GT(server.conn->output.dropped, 0);
    EXPECT_LE(server.conn->output.bytes, SERVER_QUEUE_LIMIT);
    EXPECT_EQ(server.received(), "PRIVMSG #ops :report 0\nPRIVMSG #ops :report 1\nPRIVMSG #ops :report 2\n");
    set_time(start + 2);
    loop_once(0);
    EXPECT_EQ(server.received(),
              "KLINE *@bad.example.net :Clones are prohibited\nKILL spammer :Spamming\nDLINE 10.9.9.9 :Drones\n");
}
