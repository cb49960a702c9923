// The command hash, the dispatcher, the refusals every group may use, and
// the partyline.
#include "monitor/commands/command_dispatch.hpp"

#include <utility>

#include <initializer_list>

#include "monitor/commands/action_commands.hpp"
#include "monitor/commands/module_commands.hpp"
#include "monitor/commands/detection_commands.hpp"
#include "monitor/commands/enforcement_commands.hpp"
#include "monitor/commands/info_commands.hpp"
#include "monitor/commands/maintenance_commands.hpp"
#include "monitor/commands/oper_commands.hpp"
#include "monitor/config/prefs.hpp"
#include "monitor/commands/registration_commands.hpp"
#include "monitor/commands/report_commands.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/dcc/dcc.hpp"

command_table& commands() {
    static command_table table;
    return table;
}

void clear_command_table() {
    for (dcc_command*& head : commands().buckets) {
        while (head) head = std::exchange(head->next, nullptr);
    }
}

void add_dcc_command(dcc_command& entry) {
    dcc_command*& head = commands().buckets[command_hash(entry.name)];
    // Linking a row twice would make its bucket a cycle.
    for (const dcc_command* e = head; e; e = e->next)
        if (e == &entry) return;
    entry.next = head;
    head = &entry;
}

void del_dcc_command(dcc_command& entry) {
    for (dcc_command** p = &commands().buckets[command_hash(entry.name)]; *p; p = &(*p)->next) {
        if (*p == &entry) {
            *p = entry.next;
            entry.next = nullptr;
            return;
        }
    }
}

dcc_command* find_dcc_command(std::string_view name) {
    for (dcc_command* e = commands().buckets[command_hash(name)]; e; e = e->next)
        if (ascii_iequals(e->name, name)) return e;
    return nullptr;
}

void register_commands(std::span<dcc_command> rows) {
    for (dcc_command& row : rows) add_dcc_command(row);
}

std::string usage_line(std::string_view usage, std::string_view typed) {
    return fmt::format(fmt::runtime(usage), typed);
}

void send_usage(connection& conn, std::string_view usage, std::string_view typed) {
    send_line(conn, usage_line(usage, typed));
}

void refuse_unregistered(connection& conn, command_args) { send_to(conn, "You have not registered"); }

void refuse_not_admin(connection& conn, command_args) {
    send_to(conn, "Only authorized admins may use this command");
}

bool needs_kline_flag(connection& conn) {
    if (conn.flags & FLAG_KLINE) return false;
    // The command word as typed is the first word of the line being handled.
    const std::string_view line = current_line(conn);
    send_to(conn, "You need the K flag to use {}", line.substr(0, line.find(' ')));
    return true;
}

void answer_nothing(connection&) {}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    if (line.empty() || line.front() == '\r' || line.front() == '\n') return words;
    while (words.size() + 1 < MAX_WORDS) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) break;
        words.emplace_back(line.substr(0, space));
        line.remove_prefix(space + 1);
    }
    words.emplace_back(line);
    return words;
}

std::string join_words(std::size_t size, command_args words) {
    std::string text;
    for (const std::string& word : words) {
        if (text.size() + word.size() + 1 >= size) return text;
        text += word;
        text += ' ';
    }
    if (!text.empty()) text.pop_back();
    return text;
}

command_function handler_for(const dcc_command& entry, user_flags flags) {
    // The admin flag comes from a userlist line that matched the peer's
    // user@host; it grants nothing until the peer has proved the password.
    if ((flags & FLAG_ADMIN) && (flags & FLAG_REGISTERED)) return entry.admin;
    if (flags & FLAG_REGISTERED) return entry.registered;
    return entry.unregistered;
}

void dcc_chat_line(connection& conn) {
    const std::vector<std::string> words = split_words(current_line(conn));
    if (words.empty()) return;
    const std::string& first = words.front();
    if (!first.empty() && first.front() == '.') {
        const std::string_view name = std::string_view(first).substr(1);
        const dcc_command* entry = find_dcc_command(name);
        if (!conn.trusted && !(entry && entry->rule.before_trust)) {
            // Nothing, not even which commands exist, before trust.
            send_line(conn, REGISTRATION_HINT);
            return;
        }
        if (!entry) {
            send_to(conn, "Unknown command [{}]", name);
            return;
        }
        const command_function handler = handler_for(*entry, conn.flags);
        if (!handler) return;
        // The shared refusals answer whatever the words; the command's own
        // handler runs only when its row's check and word count allow.
        if (handler != refuse_unregistered && handler != refuse_not_admin) {
            const command_rule& rule = entry->rule;
            if (rule.refuse && rule.refuse(conn)) return;
            if (words.size() < rule.min_words || (rule.max_words != 0 && words.size() > rule.max_words)) {
                if (rule.miscount) rule.miscount(conn);
                else if (!rule.usage.empty()) send_usage(conn, rule.usage, first);
                return;
            }
        }
        handler(conn, words);
        return;
    }
    if (!conn.trusted) {
        send_line(conn, REGISTRATION_HINT);
        return;
    }
    if (!(conn.flags & FLAG_PARTYLINE)) {
        send_to(conn, "You are not +p, not sending to chat line");
        return;
    }
    // The words joined again by single spaces are the line itself; a line
    // longer than the output bound goes in pieces, never cut.
    send_pieces_to_opers(&conn, ALL_OPERS, fmt::format("<{}> ", conn.nick), join_words(PARTYLINE_BUFFER, words));
}

void init_command_table() {
    // Every command group, one line each.
    for (const std::span<dcc_command> group : {
             module_command_rows(),
             info_command_rows(),
             detection_command_rows(),
             action_command_rows(),
             enforcement_command_rows(),
             registration_command_rows(),
             report_command_rows(),
             oper_command_rows(),
             maintenance_command_rows(),
         })
        register_commands(group);
    init_oper_hooks();
    state().load_prefs = load_prefs;
}
