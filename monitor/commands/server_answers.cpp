// Relaying the server's answers to the chat whose command they answer. An
// answer names the mask, address or nick of its command ("[*@h]", or the
// nick of a 401); the few that name nothing (a refused mask, 481) answer
// the oldest command still waiting, as the server answers in order.
#include "monitor/commands/server_answers.hpp"

#include <string>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

constexpr std::size_t PENDING_ANSWERS_MAX = 64;

/// The server's numerics that answer a ban or kill command.
constexpr int ERR_NOSUCHNICK = 401;
constexpr int ERR_NOPRIVILEGES = 481;
constexpr int ERR_NOPRIVS = 723;

/// Forgets the commands that waited too long or whose chat has closed.
void forget_stale() {
    auto& pending = detection().pending_answers;
    const std::time_t now = state().now;
    std::erase_if(pending, [&](const pending_answer& p) {
        if (now - p.when > SERVER_ANSWER_SECONDS) return true;
        for (const auto& conn : state().connections.live)
            if (conn.get() == p.chat && conn->kind == KIND_CHAT) return false;
        return true;
    });
}

/// The waiting command that `names` selects, else the oldest when
/// `or_oldest`; end() when none.
template <class Names>
auto answered_command(Names names, bool or_oldest) {
    auto& pending = detection().pending_answers;
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (names(it->target)) return it;
    return or_oldest ? pending.begin() : pending.end();
}

/// Sends `line` to the chat of the command at `it` and forgets the command.
void relay(std::deque<pending_answer>::iterator it, std::string_view line) {
    auto& pending = detection().pending_answers;
    if (it == pending.end()) return;
    for (const auto& conn : state().connections.live)
        if (conn.get() == it->chat) send_line(*conn, line);
    pending.erase(it);
}

/// A NOTICE of the server itself to the monitor, not one of its "***"
/// notices to the operators.
void on_notice(const irc_source& source, irc_args argv) {
    if (argv.size() < 4 || detection().pending_answers.empty()) return;
    const auto& link = state().link;
    if (!source.user.empty() || !ascii_iequals(source.nick, link.server_name)) return;
    if (!ascii_iequals(argv[2], link.own_nick)) return;
    const std::string_view text = argv.back();
    if (text.starts_with("*** ")) return;
    forget_stale();
    // An answer that names a mask no waiting command named answers none of
    // them (the monitor's own bans are answered the same way).
    const auto open = text.find('[');
    const bool names_a_mask = open != std::string_view::npos && text.find(']', open) != std::string_view::npos;
    const auto it = answered_command(
        [&](const std::string& target) { return text.find("[" + target + "]") != std::string_view::npos; },
        !names_a_mask);
    relay(it, text);
}

void on_numeric(int numeric, irc_args argv) {
    if (numeric != ERR_NOSUCHNICK && numeric != ERR_NOPRIVILEGES && numeric != ERR_NOPRIVS) return;
    if (detection().pending_answers.empty() || argv.size() < 4) return;
    forget_stale();
    // The words after the monitor's nick, the last without its colon.
    std::string line;
    for (std::size_t i = 3; i < argv.size(); ++i) {
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    const std::string_view named = argv.size() > 4 ? std::string_view(argv[3]) : std::string_view();
    if (numeric == ERR_NOSUCHNICK) {
        const auto it = answered_command([&](const std::string& t) { return ascii_iequals(t, named); }, false);
        return relay(it, line);
    }
    relay(answered_command([](const std::string&) { return false; }, true), line);
}

notice_handler answers_notice_entry{"server answers", nullptr, on_notice};
numeric_hook answers_numeric_hook{nullptr, on_numeric};

}  // namespace

void expect_server_answer(const connection& speaker, std::string_view target) {
    auto& pending = detection().pending_answers;
    forget_stale();
    if (pending.size() >= PENDING_ANSWERS_MAX) pending.pop_front();
    pending.push_back(pending_answer{&speaker, bounded(target, USERHOST_LEN), state().now});
}

void init_server_answers() {
    del_notice_handler(answers_notice_entry);
    add_notice_handler(answers_notice_entry);
    del_numeric_hook(answers_numeric_hook);
    add_numeric_hook(answers_numeric_hook);
    detection().pending_answers.clear();
}
