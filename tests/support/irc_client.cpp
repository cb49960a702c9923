/*
 * Drives one blocking IRC connection from a chosen loopback address, so that a server can see
 * several clients as different hosts. Received bytes are buffered and cut into lines by read_line,
 * and wait_for records each line, answers PING and applies the caller's test; registration and
 * OPER are built on it by sending commands and waiting for a deciding numeric. Lines passed over
 * by a wait are not offered again but stay in the seen list. PING is answered only while some wait
 * is running, so a client left idle for long may be dropped by the server.
 */
#include "tests/support/irc_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

namespace testing_support {

IrcClient::IrcClient(int port, const std::string& local_address) : local_address_(local_address) {
    const bool v6 = local_address.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t length = 0;
    const auto net_port = htons(static_cast<std::uint16_t>(port));
    if (v6) {
        auto* l = reinterpret_cast<sockaddr_in6*>(&local);
        l->sin6_family = AF_INET6;
        inet_pton(AF_INET6, local_address.c_str(), &l->sin6_addr);
        auto* p = reinterpret_cast<sockaddr_in6*>(&peer);
        p->sin6_family = AF_INET6;
        p->sin6_addr = in6addr_loopback;
        p->sin6_port = net_port;
        // bind and connect need the size of the family's own structure, not that of
        // sockaddr_storage.
        length = sizeof(sockaddr_in6);
    } else {
        auto* l = reinterpret_cast<sockaddr_in*>(&local);
        l->sin_family = AF_INET;
        inet_pton(AF_INET, local_address.c_str(), &l->sin_addr);
        auto* p = reinterpret_cast<sockaddr_in*>(&peer);
        p->sin_family = AF_INET;
        p->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        p->sin_port = net_port;
        length = sizeof(sockaddr_in);
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed by hand
        // here and below.
        close(fd_);
        throw std::runtime_error("bind to " + local_address + " failed");
    }
    if (connect(fd_, reinterpret_cast<sockaddr*>(&peer), length) != 0) {
        close(fd_);
        throw std::runtime_error(fmt::format("connect to port {} failed", port));
    }
}

IrcClient::~IrcClient() {
    if (fd_ >= 0) close(fd_);
}

void IrcClient::send(const std::string& line) {
    const std::string out = line + "\r\n";
    std::size_t done = 0;
    while (done < out.size()) {
        // Repeats after a partial send; an error ends it quietly, and the loss shows up in a later
        // wait.
        const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Takes a point in time rather than a duration, so that the repeated calls made by wait_for share
// one limit. Lines may end in CR LF or a bare LF; buffered lines are delivered even after the
// deadline or the close.
std::optional<std::string> IrcClient::read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (closed_) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the remaining time is computed
        // afresh.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            continue;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> IrcClient::wait_for(const std::function<bool(const std::string&)>& pred,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = read_line(deadline)) {
        seen_.push_back(*line);
        // The argument is echoed as it came, so "PING :abc" gives "PONG :abc"; the reply goes out
        // before the predicate can end the wait.
        if (line->rfind("PING ", 0) == 0) send("PONG " + line->substr(5));
        if (pred(*line)) return line;
    }
    return std::nullopt;
}

std::optional<std::string> IrcClient::wait_for_text(const std::string& text,
                                                    std::chrono::milliseconds timeout) {
    return wait_for([&](const std::string& l) { return l.find(text) != std::string::npos; }, timeout);
}

void IrcClient::register_as(const std::string& nick, const std::string& user,
                            const std::string& password, std::chrono::milliseconds timeout) {
    // PASS has to precede NICK and USER, since the server completes registration once it has those
    // two.
    if (!password.empty()) send("PASS " + password);
    send("NICK " + nick);
    send("USER " + user + " 0 * :test client " + nick);
    auto welcome = wait_for(
        [](const std::string& l) {
            const auto w = irc_words(l);
            // An ERROR line also ends the wait, so a refusal is reported at once with its text
            // instead of as a timeout.
            return (w.size() > 1 && w[1] == "001") || l.rfind("ERROR", 0) == 0;
        },
        timeout);
    if (!welcome || welcome->rfind("ERROR", 0) == 0)
        throw std::runtime_error("registration of " + nick + " failed: " + welcome.value_or("timeout"));
}

void IrcClient::oper_up(const std::string& name, const std::string& password,
                        std::chrono::milliseconds timeout) {
    send("OPER " + name + " " + password);
    auto reply = wait_for(
        [](const std::string& l) {
            const auto w = irc_words(l);
            // Accepts the refusals 464 and 491 as well as 381, so that a rejected OPER fails
            // without using up the timeout.
            return w.size() > 1 && (w[1] == "381" || w[1] == "464" || w[1] == "491");
        },
        timeout);
    // Word 1 exists here because the predicate let through only lines with at least two words.
    if (!reply || irc_words(*reply)[1] != "381")
        throw std::runtime_error("OPER failed: " + reply.value_or("timeout"));
}

// Splits at runs of spaces until an argument starts with a colon, which takes the rest of the
// line. ":srv 001 bob :Hi there" gives ":srv", "001", "bob" and "Hi there".
std::vector<std::string> irc_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    bool first = true;
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        // The colon of a prefix belongs to the first word and must not start a trailing argument,
        // which is what `first` guards.
        if (line[pos] == ':' && !first) {
            words.push_back(line.substr(pos + 1));
            break;
        }
        std::size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end;
        first = false;
    }
    return words;
}

}  // namespace testing_support
