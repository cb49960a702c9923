// Queued output: whole lines, written through the connection's byte layer.
#include "monitor/core/output_queue.hpp"

#include <cerrno>

#include "monitor/core/connection.hpp"

namespace {

/// Starts a new pacing period when the current one is over.
void renew_window(output_queue& q, std::time_t now) {
    if (now - q.window_start >= q.pace.seconds || now < q.window_start) {
        q.window_start = now;
        q.window_lines = 0;
    }
}

/// True when a line that has not started may start now.
bool may_start(const output_queue& q, line_rank rank, std::time_t now) {
    if (rank == line_rank::urgent || !q.pace.paced()) return true;
    if (now - q.window_start >= q.pace.seconds || now < q.window_start) return true;
    return q.window_lines < q.pace.lines;
}

/// Counts a line that starts now against the pace.
void count_start(output_queue& q, line_rank rank, std::time_t now) {
    if (rank == line_rank::urgent || !q.pace.paced()) return;
    renew_window(q, now);
    ++q.window_lines;
}

/// True for a failure that only means "not now".
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

/// Forgets everything queued, and what was dropped.
void clear(output_queue& q) {
    q.lines.clear();
    q.front_written = 0;
    q.front_tried = false;
    q.bytes = 0;
    q.dropped = 0;
}

/// Drops the oldest lines of rank `rank` that may go (not a tried front)
/// until `incoming` more bytes fit, or none of them is left.
void drop_oldest(output_queue& q, std::size_t incoming, line_rank rank) {
    auto it = q.lines.begin();
    if (it != q.lines.end() && q.front_tried) ++it;  // it must still go out, and as it was
    while (q.bytes + incoming > q.limit && it != q.lines.end()) {
        if (it->rank != rank) {
            ++it;
            continue;
        }
        q.bytes -= it->text.size();
        ++q.dropped;
        it = q.lines.erase(it);
    }
}

/// Makes room for `incoming` more bytes: other lines first, bans only when
/// they are all that is left; urgent lines never.
void make_room(output_queue& q, std::size_t incoming) {
    drop_oldest(q, incoming, line_rank::normal);
    drop_oldest(q, incoming, line_rank::ban);
}

/// Puts `line` into the queue after a tried front line and the waiting
/// lines of its rank or higher.
void enqueue(output_queue& q, std::string_view line, line_rank rank) {
    make_room(q, line.size());
    q.bytes += line.size();
    if (rank == line_rank::normal) {
        q.lines.push_back({std::string(line), rank});
        return;
    }
    auto at = q.lines.begin();
    if (at != q.lines.end() && q.front_tried) ++at;
    while (at != q.lines.end() && at->rank >= rank) ++at;
    q.lines.insert(at, {std::string(line), rank});
}

}  // namespace

void queue_output(connection& conn, std::string_view line, line_rank rank, std::time_t now, byte_writer write) {
    output_queue& q = conn.output;
    if (!q.lines.empty() || !may_start(q, rank, now)) {
        enqueue(q, line, rank);
        return;
    }
    // Nothing waits: straight to the socket, and only the rest is queued.
    const ssize_t n = write(conn, line);
    if (n < 0 && !would_block(errno)) return;  // the peer is gone
    const auto written = n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
    if (written == 0) {
        enqueue(q, line, rank);
        q.front_tried = true;
        return;
    }
    count_start(q, rank, now);
    if (written >= line.size()) return;
    q.lines.push_back({std::string(line), rank});
    q.front_written = written;
    q.front_tried = true;
    q.bytes += line.size() - written;
}

bool write_queued(connection& conn, std::time_t now, byte_writer write) {
    output_queue& q = conn.output;
    while (!q.lines.empty()) {
        queued_line& front = q.lines.front();
        const bool starting = q.front_written == 0;
        if (starting && !may_start(q, front.rank, now)) break;
        const std::string_view rest = std::string_view(front.text).substr(q.front_written);
        const ssize_t n = write(conn, rest);
        // Offered, the line holds the front until it has gone whole: neither
        // a line ahead of it nor room for others may take its place.
        q.front_tried = true;
        if (n <= 0) {
            if (n < 0 && !would_block(errno)) clear(q);
            break;
        }
        if (starting) count_start(q, front.rank, now);
        const auto written = static_cast<std::size_t>(n);
        q.bytes -= written;
        q.front_written += written;
        if (q.front_written < front.text.size()) break;
        q.lines.pop_front();
        q.front_written = 0;
        q.front_tried = false;
    }
    return q.lines.empty();
}

bool output_ready(const output_queue& q, std::time_t now) {
    if (q.lines.empty()) return false;
    if (q.front_written > 0) return true;
    return may_start(q, q.lines.front().rank, now);
}
