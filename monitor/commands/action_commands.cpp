// `.actions` and `.action`.
#include "monitor/commands/action_commands.hpp"

#include <cstdlib>
#include <string>

#include "monitor/detect/actions.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/user_flags.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

/// Longest reason built from the words of a change.
constexpr std::size_t CHANGE_REASON_MAX = 99;

/// One listing line for an action, with `verb` ("action" or "action now").
std::string describe(const Action& a, std::string_view verb) {
    if (a.ktime > 0)
        return fmt::format("{} {}: {} {}, reason '{}'", a.name, verb, method_text(a.method), a.ktime,
                           a.reason);
    return fmt::format("{} {}: {}, reason '{}'", a.name, verb, method_text(a.method), a.reason);
}

/// The integer value of a word (as atoi reads it); 0 for a non-number.
long word_value(std::string_view word) { return std::atol(std::string(word).c_str()); }

/// Changes an action from the words after its name and shows the result.
void change_action(connection& conn, Action& a, std::span<const std::string> words) {
    a.ktime = 0;
    a.method = 0;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        if (a.ktime == 0) {
            if (const long value = word_value(words[i]); value != 0) {
                a.ktime = static_cast<std::int32_t>(value);
                continue;
            }
        }
        const std::int32_t bit = method_bit(words[i]);
        if (bit == 0) break;
        a.method |= bit;
    }
    std::string reason;
    for (; i < words.size(); ++i) {
        if (!reason.empty()) reason += ' ';
        reason += words[i];
    }
    reason = bounded(reason, CHANGE_REASON_MAX);
    if (!reason.empty()) a.reason = bounded(reason, ACTION_REASON_LEN);
    send_line(conn, describe(a, "action now"));
}

dcc_command rows[] = {
    // Anyone may list the actions; the handler asks for registration
    // before it changes one.
    command_for_all("actions", m_actions, {.usage = "Usage: {} [name]"}),
    registered_command("action", m_actions, {.usage = "Usage: {} <name> [minutes] [methods...] [reason]"}),
};

}  // namespace

std::span<dcc_command> action_command_rows() { return rows; }

void m_actions(connection& conn, command_args words) {
    if (words.size() <= 1) {
        send_line(conn, "Listing actions..");
        for (int i = 0; i < ACTION_SLOTS; ++i) {
            if (const Action* a = action_at(i)) send_line(conn, describe(*a, "action"));
        }
        return;
    }
    const auto index = find_action(words[1]);
    if (words.size() == 2) {
        if (!index) return send_line(conn, "No matching action found");
        return send_line(conn, describe(*action_at(*index), "action"));
    }
    if ((conn.flags & (FLAG_REGISTERED | FLAG_ADMIN)) == 0) return send_line(conn, "You have not registered");
    if (!index) return;
    change_action(conn, *action_at(*index), words.subspan(2));
}
