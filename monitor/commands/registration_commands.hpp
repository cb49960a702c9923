// The registration commands: `register`, by which an oper proves the
// password of his userlist entry and gains the registered bit, and
// `umode`, which shows and changes user flags, one's own or, for an admin,
// another oper's.
#pragma once

#include <span>
#include <string_view>

#include "monitor/commands/command_dispatch.hpp"

struct oper_entry;

/// The first oper entry matching the speaker's user and host that has a
/// password and accepts `password` (crypt(3) against the stored hash), or
/// nullptr.
const oper_entry* password_entry(const connection& conn, std::string_view password);

/// 1 when the first oper entry matching the speaker's user and host that
/// has a password accepts `password` (crypt(3) against the stored hash);
/// the speaker's registration name becomes that entry's name. Else 0.
int check_password(connection& conn, std::string_view password);

/// The established chat whose registration name is `name` (ASCII
/// case-insensitive), or nullptr; chats without a name never match.
connection* chat_named(std::string_view name);

/// Wrong passwords one chat may give `register` before it is closed.
inline constexpr int REGISTER_TRIES = 3;

/// `register <password>`: refused while the speaker's identities are locked
/// (registration_locks); the REGISTER_TRIES-th wrong one closes the chat;
/// the right one makes an untrusted chat trusted with the entry's flags.
void m_register(connection& conn, command_args argv);

/// `umode`, `umode +letters|-letters`, `umode name`, `umode name +letters|-letters`.
void m_umode(connection& conn, command_args argv);

/// The rows of this group.
std::span<dcc_command> registration_command_rows();
