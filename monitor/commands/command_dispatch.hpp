// The dispatcher of the DCC chat and the row type of its command table:
// every command word an oper may type is one `dcc_command` row: its name,
// one handler per access level of the speaker (not registered, registered,
// admin), the word count it needs and its usage line. `dcc_chat_line` picks
// the row and the handler, answers a word count that does not fit, or
// relays partyline text.
//
// Adding a command: (1) put its row into the `rows` array of its group's
// file, monitor/commands/<group>_commands.cpp (a new group is a new file
// pair whose `<group>_command_rows()` joins the list in `init_command_table`);
// (2) write its handler `m_<command>` in that file and declare it in the
// group's header; (3) write its help file monitor/help/help.<command>, whose
// first line is the row's usage, and name the command in monitor/help/help
// (a test fails for a row without them, or whose usage and help disagree).
// Handlers never re-check the word count; the row does.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/command_hash.hpp"
#include "monitor/core/connection.hpp"

/// The words of a command line; [0] is the command word as typed, with its
/// dot. The handler's argc is the span's size.
using command_args = std::span<const std::string>;

/// A command handler: the speaker's connection and the words of the line.
using command_function = void (*)(connection& conn, command_args argv);

/// A check a row makes before the word count: answers the speaker with a
/// refusal and returns true when he may not use the command now.
using command_check = bool (*)(connection& conn);

/// Answers a line whose word count does not fit when the usage is not the
/// answer.
using miscount_answer = void (*)(connection& conn);

/// What a row asks of a line beyond the speaker's access level. The
/// dispatcher applies it only when the access level's handler is the
/// command's own, not one of the shared refusals below.
struct command_rule {
    std::size_t min_words = 1;  // counting the command word
    std::size_t max_words = 0;  // 0: no upper bound
    // The command's usage line, "{}" standing for the command word as typed
    // (empty for a command without arguments): the first line of its help
    // file, and the answer to a word count that does not fit.
    std::string_view usage = {};
    command_check refuse = nullptr;      // runs before the word count is checked
    bool before_trust = false;           // also answers in a chat that is not trusted yet
    miscount_answer miscount = nullptr;  // answers a count that does not fit instead of the usage
};

/// One command. Rows are owned by their group's file.
struct dcc_command {
    std::string_view name;                   // the word without its dot
    dcc_command* next = nullptr;             // bucket chain, owned by the table
    command_function unregistered = nullptr;  // neither admin nor registered
    command_function registered = nullptr;    // registered bit, not admin
    command_function admin = nullptr;         // admin flag M
    command_rule rule = {};                   // word count and usage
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

/// A row's check for commands that need the K flag: refuses a speaker
/// without it with "You need the K flag to use <command word as typed>".
bool needs_kline_flag(connection& conn);

/// The `miscount` of a row whose command says nothing to a word count that
/// does not fit.
void answer_nothing(connection& conn);

/// A row whose handler serves every access level.
constexpr dcc_command command_for_all(std::string_view name, command_function f, command_rule rule = {}) {
    return dcc_command{name, nullptr, f, f, f, rule};
}
/// A row that needs the registered bit (or M).
constexpr dcc_command registered_command(std::string_view name, command_function f, command_rule rule = {}) {
    return dcc_command{name, nullptr, refuse_unregistered, f, f, rule};
}
/// A row that needs the admin flag M.
constexpr dcc_command admin_command(std::string_view name, command_function f, command_rule rule = {}) {
    return dcc_command{name, nullptr, refuse_unregistered, refuse_not_admin, f, rule};
}

/// Adds every row of one group to the table (in order, so a later row of
/// the same name wins). The one way commands enter the table.
void register_commands(std::span<dcc_command> rows);

/// A row's usage line for the command word `typed`: "{}" in `usage`
/// becomes `typed`.
std::string usage_line(std::string_view usage, std::string_view typed);

/// Sends a row's usage line for the command word as typed. For handlers
/// whose usage depends on more than the count.
void send_usage(connection& conn, std::string_view usage, std::string_view typed);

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

/// Size of the buffer partyline text is joined into: the whole line that
/// line assembly can deliver.
inline constexpr std::size_t PARTYLINE_BUFFER = LINE_BUFFER_SIZE;

/// The line callback of an established chat: a line whose first word starts
/// with "." runs the command's handler for the speaker's access level;
/// other text goes to the partyline. A chat that is not trusted gets only
/// the commands whose row allows it, and the registration hint otherwise.
void dcc_chat_line(connection& conn);

/// Which handler of `entry` serves a speaker with `flags`.
command_function handler_for(const dcc_command& entry, user_flags flags);

/// Registers every command group (start-up) and lets new oper entries load
/// their preference files (the flags `umode` changes).
void init_command_table();
