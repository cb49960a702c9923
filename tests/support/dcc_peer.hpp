// The oper's end of a DCC chat in tests: a plain TCP line connection that
// either connects to the port the monitor offered or is accepted from a
// port the test offered, and waits with a deadline for the lines it expects.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class DccPeer {
public:
    /// Connects to 127.0.0.1:port from `local_address`, or to [::1]:port when
    /// `local_address` is an IPv6 address; throws when that fails. A non-zero
    /// `receive_buffer` makes the window small, as a slow oper's is.
    static DccPeer connect_to(int port, const std::string& local_address = "127.0.0.1", int receive_buffer = 0);
    /// Takes over an accepted socket.
    explicit DccPeer(int fd) : fd_(fd) {}
    ~DccPeer();
    DccPeer(DccPeer&& other) noexcept;
    DccPeer(const DccPeer&) = delete;
    DccPeer& operator=(const DccPeer&) = delete;
    DccPeer& operator=(DccPeer&& other) noexcept;

    /// Sends one line (LF added).
    void send(const std::string& line);
    /// The next line, or none at the deadline or when the monitor closed.
    std::optional<std::string> next_line(std::chrono::milliseconds timeout);
    /// The next line containing `text`; lines passed over are kept in `seen`.
    std::optional<std::string> wait_for_text(const std::string& text, std::chrono::milliseconds timeout);
    /// Every line received during `quiet`.
    std::vector<std::string> lines_within(std::chrono::milliseconds quiet);
    /// Closes the chat from this side.
    void close();

    const std::vector<std::string>& seen() const { return seen_; }

private:
    int fd_ = -1;
    std::string buffer_;
    std::vector<std::string> seen_;
};

/// A listening socket on 127.0.0.1 at a port the system picks, for offers
/// the test makes.
struct DccListener {
    int fd = -1;
    int port = 0;
    DccListener();
    ~DccListener();
    DccListener(const DccListener&) = delete;
    DccListener& operator=(const DccListener&) = delete;
    /// The chat the monitor opened, or none within `timeout`.
    std::optional<DccPeer> accept_within(std::chrono::milliseconds timeout);
};

}  // namespace testing_support
