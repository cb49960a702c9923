// The server line parser: splits a line into source, command and
// arguments and hands it to a registered handler or the built-in handling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "monitor/irc/msg_handlers.hpp"

struct connection;

/// Most arguments of one line, source and command included.
inline constexpr std::size_t MAX_IRC_ARGS = 80;
/// Splitting stops once this many arguments exist; the rest stays whole.
inline constexpr std::size_t SPLIT_LIMIT = 78;

/// The line callback of the registered server link.
void parse_server_line(connection& conn);

/// Parses one server line (without its line end) and dispatches it.
/// Lines without a command, or whose command has no space after it, are
/// dropped.
void parse_line(std::string_view line);

/// The body of a line as the debug trace may show it: a message whose text
/// is a `.register` (typed to the monitor by mistake, or in an offer's
/// place) keeps its command word and loses the password.
std::string traceable_body(std::string_view command, std::string_view body);

/// The argument vector of a line: source nick, command, then the body cut
/// at single spaces. A body beginning with ":" is one argument, colon kept;
/// a later word beginning with ":" starts the last argument (colon dropped,
/// spaces kept); once more than SPLIT_LIMIT arguments exist the unsplit
/// rest is the last one. Adjacent spaces give empty arguments.
std::vector<std::string> split_arguments(std::string_view source_nick, std::string_view command,
                                         std::string_view body);

/// Splits the body and gives the line to the handler registered for the
/// command, or to the built-in handling of PRIVMSG, PING, ERROR and the
/// numeric replies.
void dispatch_server_message(const irc_source& source, std::string_view command, std::string_view body);
