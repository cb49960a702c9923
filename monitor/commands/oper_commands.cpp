// What opers learn about the monitor, and what it asks the server for them.
#include "monitor/commands/oper_commands.hpp"

#include <fmt/format.h>

#include "monitor/clients/user_tables.hpp"
#include "monitor/config/prefs.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/dcc/dcc.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/notices/server_notices.hpp"

namespace {

/// What `.locops` without text gets instead of its usage.
void ask_for_text(connection& conn) { send_line(conn, "Really, it would help if you said something"); }

dcc_command rows[] = {
    registered_command("opers", m_opers),
    command_for_all("connections", m_connections),
    command_for_all("whom", m_connections),
    command_for_all("who", m_connections),
    registered_command("exemptions", m_exemptions),
    registered_command("exempts", m_exemptions),
    command_for_all("uptime", m_uptime),
    command_for_all("info", m_info),
    // Without a topic, the list of commands, as the greeting promises.
    command_for_all("help", m_help, {.usage = "Usage: {0} [<topic>] | {0} ?", .before_trust = true}),
    command_for_all("motd", m_motd),
    registered_command("testline", m_testline, {.min_words = 2, .usage = "Usage: {} <mask>"}),
    registered_command("op", m_op, {.min_words = 2, .usage = "Usage: {} <nick>"}),
    registered_command("locops", m_locops, {.min_words = 2, .usage = "Usage: {} <text>", .miscount = ask_for_text}),
    registered_command("trace", m_trace),
};

// The hook list links this very object, so it needs static storage to stay valid for as long as it
// is registered.
numeric_hook unknown_command_hook{nullptr, on_unknown_command};

/// Size of the buffer LOCOPS text is joined into.
constexpr std::size_t LOCOPS_BUFFER = 512;
/// Longest exemption line.
constexpr std::size_t EXEMPTION_LINE_MAX = 511;

/// Seconds since the chat last sent anything.
long idle_seconds(const connection& c) { return static_cast<long>(state().now - c.last_activity); }

}  // namespace

std::span<dcc_command> oper_command_rows() { return rows; }

void init_oper_hooks() {
    detection().stats_p_report = report_stats_p;
    // Registering twice would make the hook list a cycle.
    del_numeric_hook(unknown_command_hook);
    add_numeric_hook(unknown_command_hook);
}

// The result is a view into `conn`, so use it before the chat is closed or its names change.
std::string_view name_or_nick(const connection& conn) {
    return conn.registration_name.empty() ? conn.nick : conn.registration_name;
}

std::optional<std::string> help_path(std::string_view topic) {
    // A topic is a file name inside the help directory, never a path.
    if (topic.find('/') != std::string_view::npos) return std::nullopt;
    // Both spellings of the general topic share one file. Any other topic becomes a suffix: "motd"
    // gives "help/help.motd".
    if (topic.empty() || topic == "?") return fmt::format("{}/help", HELP_DIR);
    return bounded(fmt::format("{}/{}.{}", HELP_DIR, "help", topic), HELP_PATH_MAX);
}

// Only "%d" is special, so this is no printf: with count 3, "%d on, 100%" gives "3 on, 100%". The
// final "%" is copied because substr yields just one character there, which cannot equal "%d".
std::string stats_p_message(std::string_view text, int count) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "%d") {
            out += std::to_string(count);
            // Steps over the "d"; the loop's own increment has already accounted for one of the
            // two characters.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void report_stats_p(std::string_view nick) {
    int count = 0;
    for (const auto& c : state().connections.live) {
        // Chats that are skipped here are not counted either, so the total always agrees with the
        // lines sent and reveals no invisible oper.
        if (c->kind != KIND_CHAT || !(c->flags & FLAG_REGISTERED) || (c->flags & FLAG_INVISIBLE)) continue;
        notice_to(nick, "{} ({}@{}) idle {}", c->nick, c->user, c->host, idle_seconds(*c));
        ++count;
    }
    notice_to(nick, "Number of noctua opers {}", count);
    const std::string& message = state().config.stats_p_message;
    if (!message.empty()) notice_line(nick, stats_p_message(message, count));
}

void on_unknown_command(int numeric, irc_args argv) {
    // The fourth word of a 421 reply names the refused command. The size test must precede
    // argv[3], and other unknown commands leave the pending testline alone.
    if (numeric != 421 || argv.size() < 4 || !ascii_iequals(argv[3], "TESTLINE")) return;
    connection* conn = testline_requester();
    // No requester is left when the chat that asked was ended in the meantime, as end_chat forgets
    // its testline.
    if (!conn) return;
    send_to(*conn, "{} does not support TESTLINE", state().link.server_name);
    clear_pending_testline();
}

void m_opers(connection& conn, command_args) {
    for (const oper_entry& e : state().users.opers)
        send_to(conn, "({}) {} {}", e.name, bracketed_field(e.user + "@" + e.host), flags_to_string(e.flags));
}

void m_connections(connection& conn, command_args) {
    for (const auto& c : state().connections.live) {
        // Unlike the STATS p list, this one shows invisible and unregistered chats too. Those
        // without a registration name get a fixed "O" in place of their flags.
        if (c->kind != KIND_CHAT) continue;
        if (!c->registration_name.empty())
            send_to(conn, "{}/{} {} ({}@{}) is connected - idle: {}", c->nick, c->registration_name,
                    flags_to_string(c->flags), c->user, c->host, idle_seconds(*c));
        else
            send_to(conn, "{} O ({}@{}) is connected - idle: {}", c->nick, c->user, c->host, idle_seconds(*c));
    }
}

void m_exemptions(connection& conn, command_args) {
    const auto& access = state().actions;
    for (const exempt_entry& e : state().users.exemptions) {
        std::string line = fmt::format("{} is exempted for:", bracketed_field(e.user + "@" + e.host));
        for (int i = 0; i < ACTION_SLOTS && access.get; ++i) {
            action_setting action;
            if ((e.actions & (1u << i)) && access.get(i, action)) line += " " + action.name;
        }
        send_line(conn, bounded(line, EXEMPTION_LINE_MAX));
    }
}

void m_uptime(connection& conn, command_args) {
    const auto& s = state();
    // Time is counted from connect_time, not from the start of the process.
    send_to(conn, "*** noctua has been up for {}", format_uptime(static_cast<long>(s.now - s.connect_time)));
    // Before the first oper-up there is no time to count from.
    if (s.opered_time == 0)
        send_to(conn, "*** noctua has not been opered up yet");
    else
        send_to(conn, "*** noctua has been opered up for {}", format_uptime(static_cast<long>(s.now - s.opered_time)));
}

void m_info(connection& conn, command_args) {
    const auto& s = state();
    send_to(conn, "real server name [{}]", s.link.server_name);
    if (s.server.hybrid)
        send_to(conn, "Hybrid server version {}", s.server.version);
    else
        send_to(conn, "Non hybrid server");
}

void m_help(connection& conn, command_args argv) {
    // Two spaces in a row give empty words; the topic is the first real one.
    std::string_view topic;
    // The row demands two words, but they may be empty, so `topic` can still be empty after this
    // loop; that is treated as a request for general help.
    for (const std::string& word : argv.subspan(1)) {
        if (!word.empty()) {
            topic = word;
            break;
        }
    }
    const bool general = topic.empty() || topic == "?";
    const auto path = help_path(topic);
    // A topic containing "/" has no path and falls through to the same "not available" answer as a
    // file that could not be sent.
    if (path && send_file(conn, path->c_str())) return;
    if (general)
        send_to(conn, "Help is not currently available");
    else
        send_to(conn, "Help for '{}' is not currently available", topic);
}

void m_motd(connection& conn, command_args) { send_motd(conn); }

void m_testline(connection& conn, command_args argv) {
    // Only one testline can be pending at a time. It is recorded before the query is sent, so a
    // reply finds its requester; a refused request sends nothing to the server.
    if (!set_pending_testline(conn, argv[1])) {
        send_to(conn, "Error: Pending testline on {}", detection().testline.mask);
        return;
    }
    send_to_server("TESTLINE {}", argv[1]);
}

void m_op(connection&, command_args argv) { send_to_server("MODE {} +o {}", state().config.channel, argv[1]); }

void m_locops(connection& conn, command_args argv) {
    // subspan(1) drops the command word, and the speaker's nick is put in front so that readers of
    // the LOCOPS can tell who spoke.
    send_to_server("LOCOPS :({}) {}", conn.nick, join_words(LOCOPS_BUFFER, argv.subspan(1)));
}

void m_trace(connection& conn, command_args) {
    // Opers are told before the tables are emptied.
    send_to_opers(nullptr, ALL_OPERS, "Trace requested by {}", name_or_nick(conn));
    clear_user_tables();
    clear_nick_flood();
}
