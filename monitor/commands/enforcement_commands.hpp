// The commands that remove or ban clients through the server: `kill`,
// `kline`, the action-based bans (`kclone`, `kflood`, `klink`, `kdrone`,
// `kbot`, `kspam`), `dline`, `unkline` and the mass kill `killlist`. Every
// K-line and D-line passes the ban checks first; a mass kill never takes
// the monitor or an IRC operator. On hybrid 8 servers, which take nicks
// only for KILL and masks only for KLINE and DLINE, nick and mask targets
// are resolved through the client tables.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `.kill <nick|user@host> [reason]`.
void m_kill(connection& conn, command_args words);

/// `.kline [time] <nick|user@host> [reason]`; needs the K flag.
void m_kline(connection& conn, command_args words);

/// `.kclone` and the other action-based bans, `[time] <nick|user@host>`:
/// the action is the command word after its first two characters.
void m_action_ban(connection& conn, command_args words);

/// `.dline <address> <reason...>`; refused to speakers with D.
void m_dline(connection& conn, command_args words);

/// `.unkline <user@host>`.
void m_unkline(connection& conn, command_args words);

/// `.killlist [-r] <mask> [reason]`: kills the clients whose user@host the
/// wildcard mask (or with -r the regular expression) matches.
void m_killlist(connection& conn, command_args words);

/// The rows of this group.
std::span<dcc_command> enforcement_command_rows();
