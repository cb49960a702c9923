// The action commands: `.actions` and `.action` list the action table and
// change one action's method, temporary k-line time and reason.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `.actions` / `.action`; words[0] is the command word as typed. No
/// further word lists every action, one names an action to show, more
/// change it (registered speakers only: others get "You have not
/// registered").
void m_actions(connection& conn, command_args words);

/// The rows of this group.
std::span<dcc_command> action_command_rows();
