// The detectors' commands: clone reports, nick flooders and connect
// failures. The reports themselves live with their detectors.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `.clones`: hosts with bursts of connections.
void m_clones(connection& conn, command_args words);

/// `.nflood`: the clients whose decayed nick-change count is above 1.
void m_nflood(connection& conn, command_args words);

/// `.failures [min failures]`: words[1] is the optional minimum (default 7).
void m_failures(connection& conn, command_args words);

/// The rows of this group.
std::span<dcc_command> detection_command_rows();
