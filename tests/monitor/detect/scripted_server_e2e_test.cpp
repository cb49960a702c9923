// The whole detection path over a real socket: a small scripted server in
// the test speaks the hybrid 7 shapes to the real monitor (registration,
// oper-up, TRACE, then a clone burst, flooders, rejections and a nick
// flood) and checks the bans and the channel warnings that come back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

/// A one-client IRC server on 127.0.0.1 that the test drives line by line.
class ScriptedServer {
public:
    ScriptedServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~ScriptedServer() {
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }

    /// Waits for the monitor to connect.
    bool accept_client(std::chrono::milliseconds limit) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }

    /// Sends lines, each ended with CR LF, in one write.
    void send(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const auto& l : lines) bytes += l + "\r\n";
        [[maybe_unused]] ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    /// The next line from the monitor that begins with `prefix`, or none
    /// at the deadline. Every line read is kept.
    std::optional<std::string> expect(const std::string& prefix, std::chrono::milliseconds limit = 10s) {
        const auto deadline = steady::now() + limit;
        for (;;) {
            while (next_ < seen_.size()) {
                const std::string& line = seen_[next_++];
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
            if (left.count() <= 0 || !read_some(left)) return std::nullopt;
        }
    }

    /// Every line the monitor sent so far (after reading what is waiting
    /// for up to `settle`).
    const std::vector<std::string>& all(std::chrono::milliseconds settle) {
        const auto deadline = steady::now() + settle;
        while (steady::now() < deadline)
            read_some(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()));
        return seen_;
    }

    /// Rewinds `expect` to the first line received.
    void rewind() { next_ = 0; }

private:
    bool read_some(std::chrono::milliseconds limit) {
        pollfd p{client_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long>(limit.count(), 1))) != 1) return false;
        char buf[4096];
        const ssize_t n = ::read(client_, buf, sizeof buf);
        if (n <= 0) return false;
        partial_.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            std::string line = partial_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            seen_.push_back(line);
            partial_.erase(0, end + 1);
        }
        return true;
    }

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string partial_;
    std::vector<std::string> seen_;
    std::size_t next_ = 0;
};

/// A server notice to the monitor.
std::string snotice(const std::string& text) { return ":irc.test NOTICE mon :*** Notice -- " + text; }

std::string connecting(const std::string& nick, const std::string& user, const std::string& host,
                       const std::string& ip) {
    return snotice("Client connecting: " + nick + " (" + user + "@" + host + ") [" + ip + "] {users} [" + nick +
                   " gecos]");
}

}  // namespace

TEST(ScriptedServer, DetectionPathFromNoticesToBans) {
    ScriptedServer server;
    NoctuaSettings settings;
    settings.port = server.port();
    settings.server_password = "";
    settings.extra_lines =
        "C:#mon\n"
        "A:clone:kline ircwarn:Clones are prohibited\n"
        "A:flood:dline ircwarn:Flooding is prohibited\n"
        "A:cflood:tkline 30 ircwarn:Connection flooding\n"
        "A:nflood:kline ircwarn:Nick flooding is prohibited\n";
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();
    ASSERT_TRUE(server.accept_client(10s)) << monitor.stderr_text();

    // Registration and oper-up.
    server.send({":irc.test NOTICE AUTH :*** Looking up your hostname"});
    ASSERT_TRUE(server.expect("NICK mon")) << monitor.stderr_text();
    server.send({":irc.test 001 mon :Welcome to the Test Internet Relay Chat Network mon!mon@127.0.0.1",
                 ":irc.test 004 mon irc.test hybrid-7.2.3 oiwszcrkfydnxbauglZCD biklmnopstveI bkloveI"});
    ASSERT_TRUE(server.expect("OPER monitor operpass"));
    ASSERT_TRUE(server.expect("JOIN #mon"));
    server.send({":mon!mon@127.0.0.1 JOIN :#mon", ":irc.test 381 mon :You are now an IRC operator"});
    ASSERT_TRUE(server.expect("TRACE"));
    server.send({":irc.test 205 mon User users old[old@h.example.com] (10.9.9.9) 0 0",
                 ":irc.test 209 mon Class users 1"});

    // A clone burst: three connects from one host. The client learned from
    // TRACE does not count.
    server.send({connecting("c1", "u1", "h.example.com", "10.1.1.1"), connecting("c2", "u2", "h.example.com", "10.2.2.2"),
                 connecting("c3", "u3", "h.example.com", "10.3.3.3")});
    const auto header = server.expect("PRIVMSG #mon :Possible clones from h.example.com detected: 3 connects in ");
    ASSERT_TRUE(header);
    EXPECT_TRUE(server.expect("KLINE *@h.example.com :Clones are prohibited"));
    EXPECT_TRUE(server.expect(
        "PRIVMSG #mon :*** clone violation from c2 (u2@h.example.com): Permanent k-line of *@h.example.com"));
    EXPECT_TRUE(server.expect("PRIVMSG #mon :  c3 is u3@h.example.com ("));
    EXPECT_TRUE(server.expect("PRIVMSG #mon :  c2 is u2@h.example.com ("));
    EXPECT_TRUE(server.expect("PRIVMSG #mon :  c1 is u1@h.example.com ("));

    // A flooder whose address the tables know is d-lined; one they do not
    // know falls back to a k-line on its host, without a warning.
    server.send({connecting("fl", "fl", "flood.example.com", "10.7.7.7"),
                 snotice("Flooder fl [fl@flood.example.com] on irc.test target: #chan"),
                 snotice("Flooder other [x@elsewhere.example.net] on irc2.test target: #chan"),
                 snotice("Flooder ghost [gh@unseen.example.com] on irc.test target: #chan")});
    EXPECT_TRUE(server.expect("DLINE 10.7.7.7 :Flooding is prohibited"));
    EXPECT_TRUE(
        server.expect("PRIVMSG #mon :*** flood violation from fl (fl@flood.example.com): D-line of 10.7.7.7"));
    EXPECT_TRUE(server.expect("KLINE *@unseen.example.com :Flooding is prohibited"));

    // Five rejections within the window: a 30-minute k-line.
    std::vector<std::string> rejections(5, snotice("I-line is full for rj[rj@rej.example.com] (10.8.8.8)."));
    server.send(rejections);
    EXPECT_TRUE(server.expect("KLINE 30 *rj@rej.example.com :Connection flooding"));
    EXPECT_TRUE(server.expect(
        "PRIVMSG #mon :*** cflood violation (I line full) from rj (rj@rej.example.com): 30 minutes temporary "
        "k-line of *rj@rej.example.com"));

    // A nick flood: the fifth change within seconds.
    std::vector<std::string> changes{connecting("nf0", "nf", "nf.example.com", "10.6.6.6")};
    for (int i = 1; i <= 5; ++i)
        changes.push_back(snotice("Nick change: From nf" + std::to_string(i - 1) + " to nf" + std::to_string(i) +
                                  " [nf@nf.example.com]"));
    server.send(changes);
    EXPECT_TRUE(server.expect("KLINE *nf@nf.example.com :Nick flooding is prohibited"));
    EXPECT_TRUE(server.expect("PRIVMSG #mon :*** nflood violation from nf5 (nf@nf.example.com): Permanent k-line of "
                              "*nf@nf.example.com"));

    // Nothing was banned that should not have been.
    const auto& all = server.all(1500ms);
    for (const auto& line : all) {
        EXPECT_EQ(line.find("elsewhere.example.net"), std::string::npos) << line;
        EXPECT_EQ(line.find("old@"), std::string::npos) << line;
        if (line.rfind("PRIVMSG #mon :*** flood violation", 0) == 0) {
            EXPECT_EQ(line.find("ghost"), std::string::npos) << line;  // the fallback never warns
        }
    }
    int klines = 0;
    for (const auto& line : all) klines += line.rfind("KLINE ", 0) == 0 || line.rfind("DLINE ", 0) == 0;
    EXPECT_EQ(klines, 5);
    EXPECT_TRUE(monitor.alive()) << monitor.stderr_text();
    EXPECT_NE(monitor.file("logs/warnings.log").find("Reverting to k-line, could not find IP for unseen.example.com"),
              std::string::npos);
}
