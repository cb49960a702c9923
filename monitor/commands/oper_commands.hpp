// Commands that tell opers about the monitor and its users and talk to the
// server for them: `opers`, `connections` (`whom`, `who`), `exemptions`
// (`exempts`), `uptime`, `info`, `help`, `motd`, `testline`, `op`,
// `locops` and `trace`; and the oper list the monitor sends a client that
// asks the server for STATS p.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitor/commands/command_dispatch.hpp"
#include "monitor/irc/msg_handlers.hpp"

/// Where the help files live, relative to the installation directory.
inline constexpr std::string_view HELP_DIR = "help";
/// Longest path of a help file.
inline constexpr std::size_t HELP_PATH_MAX = 511;

/// The speaker's registration name, or his IRC nick when he has none.
std::string_view name_or_nick(const connection& conn);

/// The help file of `topic`: "help/help" for an empty topic or "?", else
/// "help/help.<topic>"; none for a topic that names a path ("/").
std::optional<std::string> help_path(std::string_view topic);

/// The M: text for the STATS p oper list: every "%d" becomes `count`,
/// every other character stays as it is.
std::string stats_p_message(std::string_view text, int count);

/// The STATS p oper list, as NOTICEs to `nick`: every registered chat
/// without i, their number, then the M: text.
void report_stats_p(std::string_view nick);

/// A 421 reply to TESTLINE: the server has no such command; the pending
/// testline's chat is told so and the request is forgotten.
void on_unknown_command(int numeric, irc_args argv);

void m_opers(connection& conn, command_args argv);
void m_connections(connection& conn, command_args argv);
void m_exemptions(connection& conn, command_args argv);
void m_uptime(connection& conn, command_args argv);
void m_info(connection& conn, command_args argv);
void m_help(connection& conn, command_args argv);
void m_motd(connection& conn, command_args argv);
void m_testline(connection& conn, command_args argv);
void m_op(connection& conn, command_args argv);
void m_locops(connection& conn, command_args argv);
void m_trace(connection& conn, command_args argv);

/// The rows of this group.
std::span<dcc_command> oper_command_rows();

/// Installs the STATS p oper list and the TESTLINE 421 reply hook.
void init_oper_hooks();
