// The reports and searches over the client tables: multi-login groups,
// listings by wildcard or regular expression, class and domain reports,
// and the random-nick report.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `.bots [threshold]`: user and domain groups (default 3).
void m_bots(connection& conn, command_args argv);
/// `.umulti [threshold]`: user name groups; thresholds below 3 become 3.
void m_umulti(connection& conn, command_args argv);
/// `.hmulti [threshold]`: host groups; thresholds below 3 become 3.
void m_hmulti(connection& conn, command_args argv);
/// `.vmulti [threshold]`: class-C network groups.
void m_vmulti(connection& conn, command_args argv);
/// `.vbots [threshold]`: user and class-C network groups.
void m_vbots(connection& conn, command_args argv);

/// `.list [-r] <mask>`: clients by user@host.
void m_list(connection& conn, command_args argv);
/// `.ulist [-r] <user>`: clients by user name.
void m_ulist(connection& conn, command_args argv);
/// `.hlist [-r] <host>`: clients by host.
void m_hlist(connection& conn, command_args argv);
/// `.vlist [-r] <mask>`: clients by user@address.
void m_vlist(connection& conn, command_args argv);
/// `.nfind [-r] <nick>`: clients by nick.
void m_nfind(connection& conn, command_args argv);
/// `.gecos [-r] <gecos>`: clients by gecos.
void m_gecos(connection& conn, command_args argv);

/// `.class <name>`: the clients of one connection class and the totals.
void m_class(connection& conn, command_args argv);
/// `.classt <name>`: the totals alone.
void m_classt(connection& conn, command_args argv);
/// `.domains [min users]`: the busiest domains (default 5).
void m_domains(connection& conn, command_args argv);

/// `.seedrand [wildcard nick] [score threshold]`: random-looking nicks.
void m_seedrand(connection& conn, command_args argv);

/// The rows of this group.
std::span<dcc_command> report_command_rows();
