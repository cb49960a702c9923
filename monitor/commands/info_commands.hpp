// Commands that report on the monitor itself: `events` and `mem`.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `events`: the timed-event table.
void m_events(connection& conn, command_args argv);

/// `mem`: what the client tables hold.
void m_mem(connection& conn, command_args argv);

/// The rows of this group.
std::span<dcc_command> info_command_rows();
