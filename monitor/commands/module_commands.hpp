// The admin commands of the module table: `modload`, `modunload`,
// `modreload` and `modlist`.
#pragma once

#include <span>

#include "monitor/commands/command_dispatch.hpp"

/// `modload <file>`: loads a module from the modules directory.
void m_modload(connection& conn, command_args argv);

/// `modunload <name>`: unloads the first module of that name.
void m_modunload(connection& conn, command_args argv);

/// `modreload <name>`: unloads the module and loads its file again.
void m_modreload(connection& conn, command_args argv);

/// `modlist [pattern]`: the loaded modules, or those whose name matches.
void m_modlist(connection& conn, command_args argv);

/// The rows of this group.
std::span<dcc_command> module_command_rows();
