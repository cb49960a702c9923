// The `umode` command: shows and changes user flags, one's own or, for an
// admin, another oper's.
#pragma once

#include "monitor/commands/command_table.hpp"

/// `umode`, `umode +letters|-letters`, `umode name`, `umode name +letters|-letters`.
void umode_command(connection& conn, command_args argv);

/// Adds the `umode` row to the command table and lets new oper entries
/// load their preference files.
void init_umode();
