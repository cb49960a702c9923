// The three registries through which the monitor and its modules take part
// in the server's lines: handlers by command name, the chain of NOTICE
// handlers, and the hooks that see every numeric reply. Entries belong to
// whoever registers them; the registries only link them.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "monitor/core/command_hash.hpp"

/// Who sent a server line. For a nick!user@host prefix all three are set;
/// for a server prefix (no "!") only nick; a line without prefix has the
/// configured server host as nick.
struct irc_source {
    std::string nick;
    std::string user;
    std::string host;
};

/// The arguments of a line: [0] the source nick, [1] the command, [2]
/// onward the parameters; argc is the span's size. Handlers may edit them.
using irc_args = std::span<std::string>;

using message_function = void (*)(const irc_source& source, irc_args argv);
using numeric_function = void (*)(int numeric, irc_args argv);

/// A handler for one command name.
struct msg_handler {
    std::string name;
    msg_handler* next = nullptr;  // bucket chain, owned by the registry
    message_function handler = nullptr;
};

/// One member of the NOTICE chain.
struct notice_handler {
    std::string name;
    notice_handler* next = nullptr;
    message_function handler = nullptr;
};

/// The WHOIS replies that the monitor's own checks (operator status of a
/// chat's client, the server of a services report's sender) read.
inline constexpr int RPL_WHOISUSER = 311;
inline constexpr int RPL_WHOISSERVER = 312;
inline constexpr int RPL_WHOISOPERATOR = 313;
inline constexpr int RPL_ENDOFWHOIS = 318;

/// Called with every numeric reply before the built-in handling.
struct numeric_hook {
    numeric_hook* next = nullptr;
    numeric_function function = nullptr;
};

struct message_registries {
    std::array<msg_handler*, COMMAND_HASH_BUCKETS> handlers{};
    notice_handler* notices = nullptr;
    numeric_hook* numerics = nullptr;
};

/// The registries of the process.
message_registries& registries();

/// Empties all three registries (start-up, and between tests).
void clear_registries();

/// Puts `entry` at the front of the bucket of its name.
void add_msg_handler(msg_handler& entry);
/// Unlinks `entry` if it is registered.
void del_msg_handler(msg_handler& entry);
/// The first handler whose name equals `name` ignoring ASCII case, or null.
msg_handler* find_msg_handler(std::string_view name);

/// Puts `entry` at the front of the NOTICE chain.
void add_notice_handler(notice_handler& entry);
/// Unlinks `entry` if it is on the chain.
void del_notice_handler(notice_handler& entry);
/// Calls every NOTICE handler, front first.
void run_notice_handlers(const irc_source& source, irc_args argv);

/// Puts `hook` at the front of the numeric hooks.
void add_numeric_hook(numeric_hook& hook);
/// Unlinks `hook` if it is registered.
void del_numeric_hook(numeric_hook& hook);
/// Calls every numeric hook, front first.
void run_numeric_hooks(int numeric, irc_args argv);
