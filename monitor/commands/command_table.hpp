// The command table of the DCC chat: every command word an oper may type,
// each with one handler per access level of the speaker (not registered,
// registered, admin). Subsystems and modules add their own rows; the table
// only links them. `dcc_chat_line` is the line callback of an established
// chat and picks the handler, or relays partyline text.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/command_hash.hpp"
#include "monitor/connection.hpp"

/// The words of a command line; [0] is the command word as typed, with its
/// dot. The handler's argc is the span's size.
using command_args = std::span<const std::string>;

/// A command handler: the speaker's connection and the words of the line.
using command_function = void (*)(connection& conn, command_args argv);

/// One command. Rows are owned by whoever registers them.
struct dcc_command {
    std::string_view name;                   // the word without its dot
    dcc_command* next = nullptr;             // bucket chain, owned by the table
    command_function unregistered = nullptr;  // neither admin nor registered
    command_function registered = nullptr;    // registered bit, not admin
    command_function admin = nullptr;         // admin flag M
};

struct command_table {
    std::array<dcc_command*, COMMAND_HASH_BUCKETS> buckets{};
};

/// The command table of the process.
command_table& commands();

/// Empties the table (start-up, and between tests).
void clear_command_table();

/// Puts `entry` at the front of the bucket of its name.
void add_dcc_command(dcc_command& entry);
/// Unlinks `entry` if it is in the table.
void del_dcc_command(dcc_command& entry);
/// The most recently added entry named `name` (ASCII case-insensitive), or
/// nullptr.
dcc_command* find_dcc_command(std::string_view name);

/// Replies "You have not registered"; fills refused unregistered slots.
void refuse_unregistered(connection& conn, command_args argv);
/// Replies "Only authorized admins may use this command"; fills the
/// registered slot of admin-only commands.
void refuse_not_admin(connection& conn, command_args argv);

/// A row whose handler serves every access level.
constexpr dcc_command command_for_all(std::string_view name, command_function f) {
    return dcc_command{name, nullptr, f, f, f};
}
/// A row that needs the registered bit (or M).
constexpr dcc_command registered_command(std::string_view name, command_function f) {
    return dcc_command{name, nullptr, refuse_unregistered, f, f};
}
/// A row that needs the admin flag M.
constexpr dcc_command admin_command(std::string_view name, command_function f) {
    return dcc_command{name, nullptr, refuse_unregistered, refuse_not_admin, f};
}

/// Most words of a chat line; the last holds the rest of the line.
inline constexpr std::size_t MAX_WORDS = 80;

/// The words of `line`, cut at every single space (two spaces in a row give
/// an empty word); after MAX_WORDS - 1 cuts the rest is the last word. A line
/// that is empty or begins with CR or LF has no words.
std::vector<std::string> split_words(std::string_view line);

/// The words joined by single spaces into a text that fits a buffer of
/// `size` bytes: when the next word (counted with one space) would bring the
/// length to `size` or beyond, the text ends after the previous word and
/// its space; otherwise the final space is dropped.
std::string join_words(std::size_t size, command_args words);

/// Size of the buffer partyline text is joined into.
inline constexpr std::size_t PARTYLINE_BUFFER = 512;

/// The line callback of an established chat: a line whose first word starts
/// with "." runs the command's handler for the speaker's access level;
/// other text goes to the partyline.
void dcc_chat_line(connection& conn);

/// Which handler of `entry` serves a speaker with `flags`.
command_function handler_for(const dcc_command& entry, user_flags flags);

/// Registers the commands of the main table (start-up).
void init_command_table();
