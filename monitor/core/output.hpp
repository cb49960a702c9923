// Every line the monitor writes to the server or to a DCC chat goes through
// these functions. Formatting is checked at compile time; the 509-character
// bound and the single final line feed are applied in `send_line` only.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/connection.hpp"
#include "monitor/core/user_flags.hpp"

/// Longest text of a line, without its line feed.
inline constexpr std::size_t LINE_TEXT_MAX = 509;

/// `text` cut to LINE_TEXT_MAX characters and ended with exactly one line
/// feed (none added when the cut text already ends with one).
std::string bounded_line(std::string_view text);

/// Writes `text` (bounded, see `bounded_line`) to the connection's socket,
/// or queues it whole behind the lines still waiting there; a connection
/// without a socket gets nothing.
void send_line(connection& conn, std::string_view text);

/// Writes what the connection's queue may send now (the loop calls it when
/// the socket is writable). When the queue drains after dropping lines, a
/// chat is told how many; for the server link the warnings log is.
void flush_output(connection& conn);

/// One line to the server connection; dropped while there is none. PONG
/// and QUIT go ahead of the lines waiting and are never paced.
void send_line_to_server(std::string_view text);

/// "NOTICE <target> :<text>" to the server.
void notice_line(std::string_view target, std::string_view text);

/// "PRIVMSG <target> :<text>" to the server.
void privmsg_line(std::string_view target, std::string_view text);

/// Longest piece of a file line that `send_file` sends at once: what one
/// line may carry, so that no character of a long line is lost.
inline constexpr std::size_t FILE_LINE_MAX = LINE_TEXT_MAX;

/// Sends the file at `path` to `conn` line by line as read, a longer line
/// in pieces of FILE_LINE_MAX characters; false when it cannot be opened.
bool send_file(connection& conn, const char* path);

/// `prefix` and `text` as lines of at most LINE_TEXT_MAX characters, none
/// lost: the first line as it would be sent whole, each further one a
/// continuation that starts with `prefix` again. A cut falls before a space
/// when one lies in the latter half of the piece, so words stay whole; the
/// pieces without their prefixes joined give back `text` exactly.
std::vector<std::string> line_pieces(std::string_view prefix, std::string_view text);

/// `prefix` and `text` to `conn`, in pieces when longer than one line.
void send_pieces(connection& conn, std::string_view prefix, std::string_view text);

/// `text` to every DCC chat (kind 3) whose flags share a bit with `mask`,
/// except `except` (null excludes nobody); a longer text in pieces.
void send_line_to_opers(const connection* except, user_flags mask, std::string_view text);

/// `prefix` and `text` to the chats `send_line_to_opers` picks, each
/// continuation of a long text starting with `prefix` again.
void send_pieces_to_opers(const connection* except, user_flags mask, std::string_view prefix,
                          std::string_view text);

/// `text` to the opers selected by `mask` and, when a channel is
/// configured, as a PRIVMSG to that channel.
void report_line_to_opers(user_flags mask, std::string_view text);

/// One formatted line to `conn`.
template <class... A>
void send_to(connection& conn, fmt::format_string<A...> format, A&&... args) {
    send_line(conn, fmt::format(format, std::forward<A>(args)...));
}

/// One formatted line to the server; dropped while there is no server link.
template <class... A>
void send_to_server(fmt::format_string<A...> format, A&&... args) {
    send_line_to_server(fmt::format(format, std::forward<A>(args)...));
}

/// A formatted NOTICE to `target` through the server.
template <class... A>
void notice_to(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    notice_line(target, fmt::format(format, std::forward<A>(args)...));
}

/// A formatted PRIVMSG to `target` through the server.
template <class... A>
void privmsg_to(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    privmsg_line(target, fmt::format(format, std::forward<A>(args)...));
}

/// A formatted line to the DCC chats whose flags meet `mask`, except `except`.
template <class... A>
void send_to_opers(const connection* except, user_flags mask, fmt::format_string<A...> format,
                   A&&... args) {
    send_line_to_opers(except, mask, fmt::format(format, std::forward<A>(args)...));
}

/// A formatted report to the opers selected by `mask` and the report channel.
template <class... A>
void report_to_opers(user_flags mask, fmt::format_string<A...> format, A&&... args) {
    report_line_to_opers(mask, fmt::format(format, std::forward<A>(args)...));
}
