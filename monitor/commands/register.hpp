// The `register` command: an oper proves the password of his userlist
// entry and gains the registered bit.
#pragma once

#include <string_view>

#include "monitor/commands/command_table.hpp"

/// 1 when the first oper entry matching the speaker's user and host that
/// has a password accepts `password` (crypt(3) against the stored hash);
/// the speaker's registration name becomes that entry's name. Else 0.
int check_password(connection& conn, std::string_view password);

/// `register <password>`.
void register_command(connection& conn, command_args argv);

/// Adds the `register` row to the command table.
void init_register_command();
