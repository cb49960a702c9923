// Commands that report on the monitor itself: `events` and `mem`.
#pragma once

#include "monitor/commands/command_table.hpp"

/// `events`: the timed-event table.
void events_command(connection& conn, command_args argv);

/// `mem`: what the client tables hold.
void mem_command(connection& conn, command_args argv);

/// Adds the rows of this group to the command table.
void init_info_commands();
