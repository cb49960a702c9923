// A small blocking IRC client for tests: connects from a chosen loopback
// address, registers, sends lines, and waits with a deadline for a line
// that satisfies a predicate, answering PING on the way.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class IrcClient {
public:
    /// Connects to 127.0.0.1:port from `local_address`, or to [::1]:port
    /// when `local_address` is an IPv6 address; throws on failure.
    IrcClient(int port, const std::string& local_address = "127.0.0.1");
    ~IrcClient();
    IrcClient(const IrcClient&) = delete;
    IrcClient& operator=(const IrcClient&) = delete;

    /// The local address the client connected from.
    const std::string& local_address() const { return local_address_; }

    /// Sends PASS (when given), NICK and USER and waits for 001; throws when
    /// it does not come within `timeout`.
    void register_as(const std::string& nick, const std::string& user = "tester",
                     const std::string& password = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// OPER name password, waiting for 381; throws when refused.
    void oper_up(const std::string& name, const std::string& password,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    /// Sends one line (the CR LF is added).
    void send(const std::string& line);

    /// The next line satisfying `pred`, or none at the deadline or when the
    /// connection closes. PINGs are answered; every line seen is kept.
    std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                        std::chrono::milliseconds timeout);
    /// The next line containing `text`.
    std::optional<std::string> wait_for_text(const std::string& text, std::chrono::milliseconds timeout);

    /// True once the server closed the connection.
    bool closed() const { return closed_; }
    /// Every line received so far.
    const std::vector<std::string>& seen() const { return seen_; }

private:
    /// One line, or none at the deadline / close.
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string local_address_;
    std::string buffer_;
    std::vector<std::string> seen_;
    bool closed_ = false;
};

/// The words of an IRC line (prefix included as the first word when present;
/// the trailing argument, without its colon, as the last).
std::vector<std::string> irc_words(const std::string& line);

}  // namespace testing_support
