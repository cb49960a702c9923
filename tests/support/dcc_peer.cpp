/*
 * Carries the lines of a DCC chat over loopback TCP for tests, whichever side opened the
 * connection. connect_to makes an outgoing peer and DccListener::accept_within an incoming one;
 * either way the DccPeer owns its descriptor and closes it. Received bytes gather in buffer_,
 * next_line cuts lines from them, and wait_for_text and lines_within loop over next_line, so a
 * line they take is consumed and also recorded in seen_. A descriptor of -1 marks a closed peer,
 * which can still hand out complete lines it has buffered.
 */
#include "tests/support/dcc_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testing_support {

DccPeer DccPeer::connect_to(int port, const std::string& local_address, int receive_buffer) {
    // An IPv6 local address means the chat goes over [::1].
    const bool ipv6 = local_address.find(':') != std::string::npos;
    // A failed socket call is not reported here: the bind step is skipped and the connect step
    // throws.
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because the TCP window scale is settled during the handshake.
    if (fd >= 0 && receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t len = 0;
    int parsed = 0;
    if (ipv6) {
        auto& l = reinterpret_cast<sockaddr_in6&>(local);
        auto& r = reinterpret_cast<sockaddr_in6&>(remote);
        l.sin6_family = r.sin6_family = AF_INET6;
        parsed = inet_pton(AF_INET6, local_address.c_str(), &l.sin6_addr);
        r.sin6_addr = in6addr_loopback;
        r.sin6_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof(sockaddr_in6);
    } else {
        auto& l = reinterpret_cast<sockaddr_in&>(local);
        auto& r = reinterpret_cast<sockaddr_in&>(remote);
        l.sin_family = r.sin_family = AF_INET;
        parsed = inet_pton(AF_INET, local_address.c_str(), &l.sin_addr);
        r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r.sin_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof(sockaddr_in);
    }
    // inet_pton returns 1 for a valid address, so a malformed local_address ends here too. The
    // local port stays 0, which lets the system choose it.
    if (fd >= 0 && (parsed != 1 || bind(fd, reinterpret_cast<sockaddr*>(&local), len) != 0)) {
        ::close(fd);
        throw std::runtime_error("cannot bind to " + local_address);
    }
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&remote), len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to the offered port " + std::to_string(port));
    }
    return DccPeer(fd);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
DccPeer::DccPeer(DccPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), seen_(std::move(other.seen_)) {}

DccPeer& DccPeer::operator=(DccPeer&& other) noexcept {
    if (this != &other) {
        // Without this close the descriptor held so far would leak.
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        seen_ = std::move(other.seen_);
    }
    return *this;
}

DccPeer::~DccPeer() { close(); }

// Resetting fd_ makes a repeated call harmless, as when next_line closed the chat at end of stream
// and the destructor runs later.
void DccPeer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DccPeer::send(const std::string& line) {
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (fd_ >= 0 && done < out.size()) {
        // The socket may accept part of the line, so the loop resumes at done. MSG_NOSIGNAL gives
        // an error return where SIGPIPE would end the test.
        const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> DccPeer::next_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is tried before the descriptor and the deadline, so a zero timeout still
        // yields a line already received. With "a\nb" buffered, "a" is returned and "b" waits for
        // its LF.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            seen_.push_back(line);
            return line;
        }
        if (fd_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            // End of stream and read errors both close the peer; the next pass then returns none.
            close();
            continue;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> DccPeer::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed the wait is zero, so lines already buffered are still
        // searched.
        auto line = next_line(left.count() > 0 ? left : std::chrono::milliseconds(0));
        if (!line) return std::nullopt;
        if (line->find(text) != std::string::npos) return line;
    }
}

std::vector<std::string> DccPeer::lines_within(std::chrono::milliseconds quiet) {
    std::vector<std::string> out;
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline covers the whole call and is not restarted by a line that arrives.
        if (left.count() <= 0) return out;
        auto line = next_line(left);
        if (!line) return out;
        out.push_back(*line);
    }
}

DccListener::DccListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind picks a free port and getsockname reads it back.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("cannot listen for a DCC chat");
    port = ntohs(sa.sin_port);
}

DccListener::~DccListener() {
    if (fd >= 0) ::close(fd);
}

std::optional<DccPeer> DccListener::accept_within(std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return std::nullopt;
    return DccPeer(peer);
}

}  // namespace testing_support
