// The output paths: one bound on line length, one line-feed rule, and the
// choice of recipients by user-flag mask.
#include "monitor/core/output.hpp"

#include <algorithm>
#include <utility>

#include "monitor/core/log.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/output_queue.hpp"

namespace {

/// The line as the debug trace may show it: the arguments of PASS and OPER
/// are secrets and never reach a file.
std::string traceable(std::string_view line) {
    for (std::string_view secret : {"PASS ", "OPER "}) {
        if (line.size() >= secret.size() && line.substr(0, secret.size()) == secret)
            return std::string(secret) + "***\n";
    }
    return std::string(line);
}

/// True when `line` is the command `command`.
bool is_command(std::string_view line, std::string_view command) {
    return line.starts_with(command) && line.size() > command.size() &&
           (line[command.size()] == ' ' || line[command.size()] == '\n');
}

/// PONG keeps the link alive and QUIT ends it: neither waits behind reports.
/// Bans wait behind nothing but them: replies to users may be many.
line_rank rank_of(std::string_view line) {
    for (std::string_view command : {"PONG", "QUIT"})
        if (is_command(line, command)) return line_rank::urgent;
    for (std::string_view command : {"KLINE", "DLINE", "KILL"})
        if (is_command(line, command)) return line_rank::ban;
    return line_rank::normal;
}

}  // namespace

std::string bounded_line(std::string_view text) {
    std::string line(text.substr(0, LINE_TEXT_MAX));
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

void send_line(connection& conn, std::string_view text) {
    if (!conn.fd) return;
    queue_output(conn, bounded_line(text), line_rank::normal, state().now);
}

void flush_output(connection& conn) {
    if (!conn.fd || !write_queued(conn, state().now)) return;
    const int dropped = std::exchange(conn.output.dropped, 0);
    if (dropped == 0) return;
    if (&conn == state().link.server)
        log_message(LOG_WARNING, "{} lines to the server dropped: the link is too slow", dropped);
    else
        send_to(conn, "*** {} lines dropped: your connection is too slow", dropped);
}

bool send_file(connection& conn, const char* path) {
    unique_file f(std::fopen(path, "r"));
    if (!f) return false;
    char line[FILE_LINE_MAX + 1];
    while (std::fgets(line, sizeof line, f.get())) send_line(conn, line);
    return true;
}

void send_line_to_server(std::string_view text) {
    connection* server = state().link.server;
    if (!server || !server->fd) return;
    const std::string line = bounded_line(text);
    if (trace_enabled()) trace_text("<" + traceable(line));
    const line_rank rank = rank_of(line);
    queue_output(*server, line, rank, state().now);
    // Queued ahead of waiting lines, it also goes out now if the socket takes it.
    if (rank == line_rank::urgent) flush_output(*server);
}

void notice_line(std::string_view target, std::string_view text) {
    send_line_to_server(fmt::format("NOTICE {} :{}", target, text));
}

void privmsg_line(std::string_view target, std::string_view text) {
    send_line_to_server(fmt::format("PRIVMSG {} :{}", target, text));
}

std::vector<std::string> line_pieces(std::string_view prefix, std::string_view text) {
    std::vector<std::string> pieces;
    // A prefix that left little room would make a long text many lines.
    if (prefix.size() > LINE_TEXT_MAX / 2) prefix = {};
    const std::size_t room = LINE_TEXT_MAX - prefix.size();
    do {
        std::size_t take = std::min(room, text.size());
        if (take < text.size()) {
            const std::size_t space = text.rfind(' ', take);
            if (space != std::string_view::npos && space > room / 2) {
                take = space;
            } else {
                // Not inside a UTF-8 character: each line must be text of
                // its own. At most three bytes back, whatever the bytes are.
                std::size_t whole = take;
                while (whole + 3 > take && whole > 0 && (static_cast<unsigned char>(text[whole]) & 0xC0) == 0x80)
                    --whole;
                if (whole > 0 && (static_cast<unsigned char>(text[whole]) & 0xC0) != 0x80) take = whole;
            }
        }
        pieces.push_back(std::string(prefix) + std::string(text.substr(0, take)));
        text.remove_prefix(take);
    } while (!text.empty());
    return pieces;
}

void send_pieces(connection& conn, std::string_view prefix, std::string_view text) {
    for (const std::string& piece : line_pieces(prefix, text)) send_line(conn, piece);
}

void send_pieces_to_opers(const connection* except, user_flags mask, std::string_view prefix,
                          std::string_view text) {
    for (auto& conn : state().connections.live) {
        if (conn.get() == except || conn->kind != KIND_CHAT) continue;
        if ((conn->flags & mask) != 0) send_pieces(*conn, prefix, text);
    }
}

void send_line_to_opers(const connection* except, user_flags mask, std::string_view text) {
    send_pieces_to_opers(except, mask, "", text);
}

void report_line_to_opers(user_flags mask, std::string_view text) {
    send_line_to_opers(nullptr, mask, text);
    const auto& channel = state().config.channel;
    if (!channel.empty()) privmsg_line(channel, text);
}
