// The loop: one poll over every socket, at most a second long, then the
// due events, then each ready connection, writes before reads.
#include "monitor/core/main_loop.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/signals.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/transport.hpp"

namespace {

constexpr std::size_t READ_SIZE = 1024;

/// Handles an expired idle timeout.
void expire(connection& conn) {
    if (conn.timeout_expired) conn.timeout_expired(conn);
    else if (conn.close) conn.close(conn);
    else close_connection(conn);
}

/// Reads once from a connection that is not pending and assembles lines.
void read_from(connection& conn) {
    char bytes[READ_SIZE];
    const ssize_t n = transport_read(conn, bytes, sizeof bytes);
    if (n == 0) {
        if (conn.close) conn.close(conn);
        else close_connection(conn);
        return;
    }
    if (n < 0) {
        // A transient failure changes nothing. A hard error (a refused
        // connect, a reset) would be reported again at every turn, so it
        // ends the stream like a close does.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        if (conn.close) conn.close(conn);
        else close_connection(conn);
        return;
    }
    auto& s = state();
    conn.last_activity = s.now;
    s.link.ping_outstanding = false;
    extract_line(conn, std::string_view(bytes, static_cast<std::size_t>(n)));
}

}  // namespace

void loop_once(int wait_ms) {
    auto& s = state();
    process_signals();
    reap_closed_connections();
    refresh_now();

    std::vector<pollfd> watched;
    std::vector<connection*> owners;
    // Copy first: timeout callbacks may close connections.
    std::vector<connection*> all;
    for (auto& c : s.connections.live) all.push_back(c.get());
    for (connection* conn : all) {
        if (conn->kind == KIND_FREE) continue;
        if ((conn->timeout != 0 && conn->last_activity + conn->timeout < s.now) ||
            (conn->deadline != 0 && conn->deadline < s.now)) {
            expire(*conn);
            continue;
        }
        if (conn->timeout != 0 && !s.link.ping_outstanding && conn->kind == KIND_SERVER &&
            conn->last_activity + conn->timeout / 2 < s.now) {
            send_to_server("PING noctua");
            s.link.ping_outstanding = true;
        }
        if (!conn->fd || conn->fd.get() > HIGHEST_SOCKET) continue;
        short events = POLLIN;
        // Writability matters to a pending connect and to queued output
        // that may go now; watching it otherwise would only spin.
        if (conn->write || output_ready(conn->output, s.now)) events |= POLLOUT;
        watched.push_back(pollfd{conn->fd.get(), events, 0});
        owners.push_back(conn);
    }

    const int ready = ::poll(watched.data(), watched.size(), wait_ms);
    const int poll_errno = errno;
    refresh_now();
    run_events();
    if (ready == 0) return;
    if (ready < 0) {
        if (poll_errno == EINTR) return;
        log_message(LOG_ERROR, "fatal error in select() errno={}", poll_errno);
        end_process(255);
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
        connection& conn = *owners[i];
        const short revents = watched[i].revents;
        if (conn.kind == KIND_FREE || revents == 0) continue;
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) && conn.write) {
            conn.write(conn);
            if (conn.kind == KIND_FREE) continue;
        }
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) && !conn.output.lines.empty()) {
            flush_output(conn);
            if (conn.kind == KIND_FREE) continue;
        }
        if (!(revents & (POLLIN | POLLERR | POLLHUP)) || !conn.fd) continue;
        if (conn.kind == KIND_PENDING) {
            if (conn.read) conn.read(conn);
        } else {
            read_from(conn);
        }
    }
}

void main_loop() {
    for (;;) loop_once(1000);
}
