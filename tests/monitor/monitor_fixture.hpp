// A clean monitor state for unit tests: fresh process state, a controlled
// clock, and a working directory of its own with etc/ and logs/.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "monitor/core/connection.hpp"
#include "monitor/core/state.hpp"
#include "tests/support/process.hpp"

namespace monitor_test {

/// The time the fake clock reports.
inline std::time_t fake_now = 0;
inline std::time_t fake_clock() { return fake_now; }

/// A local time, for tests that care about dates.
inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        state() = monitor_state{};
        fake_now = local_time(2024, 3, 14, 12, 0);
        state().clock = fake_clock;
        refresh_now();
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "logs");
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        state() = monitor_state{};
    }

    /// Sets the clock (and the state's current time).
    void set_time(std::time_t t) {
        fake_now = t;
        refresh_now();
    }

    /// Text of a file below the working directory.
    std::string file(const std::string& name) const {
        return testing_support::read_file(dir_.path() / name);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_.path() / name); }

    testing_support::TempDir dir_;

private:
    std::filesystem::path old_cwd_;
};

/// A connection whose socket is one end of a socket pair; the test reads
/// what the monitor sends from the other end.
struct PeerConnection {
    connection* conn = nullptr;
    int peer = -1;

    explicit PeerConnection(int kind, user_flags flags = 0) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) throw std::runtime_error("socketpair");
        conn = make_connection();
        if (!conn) throw std::runtime_error("no connection slot");
        conn->fd.reset(fds[0]);
        conn->kind = kind;
        conn->flags = flags;
        // A chat made here stands for an oper's chat that has earned trust;
        // tests of untrusted chats clear it.
        conn->trusted = kind == KIND_CHAT;
        peer = fds[1];
    }
    ~PeerConnection() { ::close(peer); }
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    /// Everything sent to the peer so far.
    std::string received() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(peer, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    /// Whether the monitor has closed its end (what it sent is read away).
    bool closed_by_monitor() const {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(peer, buf, sizeof buf)) > 0) {
        }
        return n == 0;
    }
    /// Sends bytes from the peer to the monitor.
    void say(const std::string& bytes) const {
        [[maybe_unused]] ssize_t n = ::write(peer, bytes.data(), bytes.size());
    }
};

}  // namespace monitor_test
