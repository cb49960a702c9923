// The lines waiting for one connection's socket. A line is queued whole and
// leaves whole: a short write keeps the unsent rest of the front line at the
// front, and a full queue gives up its oldest unsent lines, never part of
// one. The server's queue may also be paced: at most so many lines started
// in each period of so many seconds, urgent lines excepted. Bans go ahead of
// the other waiting lines and are the last to be given up, so that what
// users make the monitor say can neither delay nor push out its bans.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "monitor/core/transport.hpp"

struct connection;

/// Where queued bytes go: the count taken, or -1 with errno set (EAGAIN:
/// nothing now). The connection's byte layer, or a fake in tests.
using byte_writer = ssize_t (*)(connection& conn, std::string_view bytes);

/// Bound on the bytes queued for a DCC chat, and for the server link.
inline constexpr std::size_t CHAT_QUEUE_LIMIT = 64 * 1024;
inline constexpr std::size_t SERVER_QUEUE_LIMIT = 1024 * 1024;

/// At most `lines` lines every `seconds` seconds; 0 lines: no pacing.
struct output_pace {
    int lines = 0;
    int seconds = 0;
    bool paced() const { return lines > 0 && seconds > 0; }
};

/// How a line stands among the waiting ones: each goes ahead of those of
/// lower rank. An urgent line is never paced nor given up; a ban is given
/// up only when no other line is left to give up.
enum class line_rank { normal, ban, urgent };

struct queued_line {
    std::string text;  // the whole line, line feed included
    line_rank rank = line_rank::normal;
};

struct output_queue {
    std::deque<queued_line> lines;   // oldest first
    std::size_t front_written = 0;   // bytes of the front line already written
    /// The front line was handed to the byte layer: it keeps its place and
    /// must be offered again as it was (an encrypting layer may hold it).
    bool front_tried = false;
    std::size_t bytes = 0;           // bytes queued and not yet written
    std::size_t limit = CHAT_QUEUE_LIMIT;
    int dropped = 0;                 // lines given up since the queue last drained
    output_pace pace;
    std::time_t window_start = 0;    // start of the current pacing period
    int window_lines = 0;            // lines started in it
};

/// Writes `line` (a whole line) to the connection, or queues what cannot be
/// written now behind the waiting lines of its rank or higher, ahead of
/// those of lower rank that are not yet tried. When the queue would pass
/// its limit, its oldest lines of the lowest rank there is (never urgent
/// ones, never a tried front) are dropped and counted in `dropped`.
void queue_output(connection& conn, std::string_view line, line_rank rank, std::time_t now,
                  byte_writer write = transport_write);

/// Writes as much of the queue as the socket takes now and pacing allows.
/// A hard write error empties the queue and forgets the drops: the peer is
/// gone, and the read side will see it. True when the queue is empty afterwards.
bool write_queued(connection& conn, std::time_t now, byte_writer write = transport_write);

/// True when the queue holds lines that may be written now, i.e. when the
/// socket's writability is worth watching.
bool output_ready(const output_queue& q, std::time_t now);
