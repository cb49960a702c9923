// Commands that control the monitor itself and its chats: `quit`
// (`close`), `disconnect`, `save`, `rehash`, `cycle`, `die` and `restart`.
// `cycle` and `restart` wait their second in a timed event, so the loop
// goes on serving every other connection meanwhile.
#pragma once

#include <cstdint>
#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// Exit status of `die`.
inline constexpr int DIE_EXIT_STATUS = 1;

void m_quit(connection& conn, command_args argv);
void m_disconnect(connection& conn, command_args argv);
void m_save(connection& conn, command_args argv);
void m_rehash(connection& conn, command_args argv);
void m_cycle(connection& conn, command_args argv);
void m_die(connection& conn, command_args argv);
void m_restart(connection& conn, command_args argv);

/// The timed event of `cycle`: joins the configured channel again, once.
void rejoin_channel(std::uintptr_t);

/// The timed event of `restart`: replaces the program with the restart
/// path, once. When that fails the monitor carries on (the error log says
/// why) and reconnects as after any lost link.
void restart_now(std::uintptr_t);

/// The rows of this group.
std::span<dcc_command> maintenance_command_rows();
