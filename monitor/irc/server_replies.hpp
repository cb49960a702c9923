// What the monitor does itself with the server's lines: the built-in
// message handlers (NOTICE, WALLOPS, NICK, JOIN, KICK), PING, ERROR and
// the numeric replies that drive registration, operator status, the
// server's kind, the monitor's nick and the link timeout.
#pragma once

#include <string_view>

#include "monitor/irc/msg_handlers.hpp"

/// Calls into subsystems built on the parser; an unset hook does nothing.
struct parser_hooks {
    /// Empties the nick-change flood table after asking for operator status.
    void (*clear_nick_flood)() = nullptr;
};

/// The hooks of the process.
parser_hooks& reply_hooks();

/// Registers the built-in handlers NOTICE, NICK, JOIN, KICK and WALLOPS (in
/// that order) and makes the parser the server link's line handler.
void init_message_handlers();

/// True when the first three characters of `command` are digits.
bool is_numeric_command(std::string_view command);
/// The decimal value of the leading digits of `command`, -1 when too long.
int numeric_value(std::string_view command);

/// PING: answers "PONG <argument>", the argument as received.
void handle_ping(irc_args argv);
/// ERROR: a "Closing Link" ends the link; "You have been D-lined." means
/// the monitor is banned and ends it; other errors are ignored.
void handle_error(irc_args argv);
/// A numeric reply: every numeric hook, then the built-in reaction.
void handle_numeric(int numeric, irc_args argv);

/// Asks for operator status with the O: line, asks the server's version and
/// joins the configured channel; then empties the nick-change flood table.
void oper_up_and_join();
/// Asks for the user modes that make the server report what the monitor
/// watches.
void set_oper_modes(std::string_view nick);
