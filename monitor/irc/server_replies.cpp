// The built-in reactions to the server's lines.
#include "monitor/irc/server_replies.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "monitor/core/command_hash.hpp"
#include "monitor/clients/iline_reply.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/clients/trace_reply.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/irc/own_nick.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/config/userlist.hpp"

namespace {

/// argv[i], or an empty text when the line has fewer arguments.
std::string_view arg(irc_args argv, std::size_t i) { return i < argv.size() ? std::string_view(argv[i]) : ""; }

/// `text` without one leading ":".
std::string_view without_colon(std::string_view text) {
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    return text;
}

/// Relays a WALLOPS to the opers who asked for operator messages.
void on_wallops(const irc_source& source, irc_args argv) {
    const std::string_view text = arg(argv, 2);
    struct kind {
        std::string_view prefix;
        std::string_view label;
    };
    static constexpr kind kinds[] = {
        {":OPERWALL - ", "OPERWALL"}, {":LOCOPS - ", "LOCOPS"}, {":WALLOPS - ", "WALLOPS"}};
    for (const kind& k : kinds) {
        if (text.starts_with(k.prefix)) {
            send_to_opers(nullptr, FLAG_WALLOPS, "{} {} -> {}", k.label, source.nick, text.substr(k.prefix.size()));
            return;
        }
    }
    send_to_opers(nullptr, FLAG_WALLOPS, "WALLOPS {} -> {}", source.nick, text.empty() ? text : text.substr(1));
}

/// Follows the monitor's own nick changes.
void on_nick(const irc_source& source, irc_args argv) {
    if (argv.size() < 3) return;
    auto& link = state().link;
    const std::string_view nick = without_colon(argv[2]);
    if (source.nick != link.own_nick) return;
    link.own_nick = bounded(nick, OWN_NICK_LEN);
    own_nick_changed();
}

/// Notes the channel the monitor has joined.
void on_join(const irc_source& source, irc_args argv) {
    if (argv.size() < 3) return;
    auto& link = state().link;
    const std::string_view channel = without_colon(argv[2]);
    if (link.own_nick == source.nick) link.channel_joined = bounded(channel, CHANNEL_LEN);
}

/// Rejoins the configured channel when the monitor is kicked.
void on_kick(const irc_source&, irc_args argv) {
    if (argv.size() < 4 || argv[3] != state().link.own_nick) return;
    const auto& c = state().config;
    if (!c.channel.empty()) send_to_server("JOIN {} {}", c.channel, c.channel_key);
}

/// The welcome: learns the own nick and the server's name.
void on_welcome(irc_args argv) {
    auto& link = state().link;
    std::string_view last = argv.back();
    const std::size_t space = last.rfind(' ');
    if (space != std::string_view::npos) last.remove_prefix(space + 1);
    last = last.substr(0, last.find('!'));
    link.own_nick = bounded(last, OWN_NICK_LEN);
    link.server_name = bounded(argv[0], SERVER_NAME_LEN);
    server_link_welcomed();
    nick_welcomed();
}

/// The leading decimal number of `text` (at most 9 digits), none without one.
std::optional<int> leading_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + std::min<std::size_t>(text.size(), 9), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

/// The hybrid version named after "hybrid" at `at` in a 004 version word:
/// "hybrid-" and a number (a packaging epoch "N:" skipped), 8 and above all
/// meaning 8; other forms give the digit 7 places after "hybrid". None when
/// no known version is named.
std::optional<int> hybrid_version_at(std::string_view version, std::size_t at) {
    constexpr std::string_view dashed = "hybrid-";
    if (version.substr(at, dashed.size()) == dashed) {
        std::string_view rest = version.substr(at + dashed.size());
        auto number = leading_number(rest);
        if (number) {
            const std::size_t colon = rest.find_first_not_of("0123456789");
            if (colon != std::string_view::npos && rest[colon] == ':')
                number = leading_number(rest.substr(colon + 1));
        }
        if (!number) return std::nullopt;
        if (*number >= 8) return 8;
        if (*number >= 5) return *number;
        return std::nullopt;
    }
    if (at + 7 < version.size()) {
        const char v = version[at + 7];
        if (v >= '5' && v <= '7') return v - '0';
    }
    return std::nullopt;
}

/// The server's kind and version from its 004 reply.
void on_server_kind(irc_args argv) {
    auto& kind = state().server;
    const std::string_view version = arg(argv, 4);
    if (const std::size_t at = version.find("hybrid"); at != std::string_view::npos) {
        kind.hybrid = true;
        if (const auto v = hybrid_version_at(version, at)) kind.version = *v;
    } else if (version.find("ircd-ratbox") != std::string_view::npos) {
        kind.hybrid = true;
        kind.version = 7;
    } else {
        kind.hybrid = false;
    }
    if (!state().link.opered) oper_up_and_join();
}

/// A Y-line of the monitor's own class sets the link timeout.
void on_yline(irc_args argv) {
    if (argv.size() < 6) return;
    auto& link = state().link;
    if (!ascii_iequals(argv[4], link.own_class)) return;
    long ping = std::strtol(argv[5].c_str(), nullptr, 10);
    // Out-of-range frequencies would overflow the timeout; keep them sane.
    if (ping < 0) ping = 0;
    if (ping > 1000000) ping = 1000000;
    link.link_timeout = static_cast<int>(ping * 2 + 15);
}

/// A server O-line: that oper may use the monitor and is never acted on.
void on_server_oline(irc_args argv) {
    if (argv.size() < 7) return;
    std::string user, host;
    split_user_host(argv[4], user, host);
    add_oper_entry(user, host, argv[6], "", "");
    add_exempt_entry(user, host, ALL_ACTIONS);
}

/// The server confirmed operator status.
void on_opered() {
    auto& s = state();
    s.link.opered = true;
    s.opered_time = s.now;
    set_oper_modes(s.link.own_nick);
    reload_userlist();
    clear_user_tables();
}

msg_handler builtin_handlers[] = {
    {"NOTICE", nullptr, [](const irc_source& source, irc_args argv) { run_notice_handlers(source, argv); }},
    {"NICK", nullptr, on_nick},
    {"JOIN", nullptr, on_join},
    {"KICK", nullptr, on_kick},
    {"WALLOPS", nullptr, on_wallops},
};

}  // namespace

parser_hooks& reply_hooks() {
    static parser_hooks hooks;
    return hooks;
}

void init_message_handlers() {
    for (msg_handler& h : builtin_handlers) add_msg_handler(h);
    state().server_line_handler = parse_server_line;
}

bool is_numeric_command(std::string_view command) {
    if (command.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (command[i] < '0' || command[i] > '9') return false;
    return true;
}

int numeric_value(std::string_view command) {
    int value = 0;
    const auto [end, error] = std::from_chars(command.data(), command.data() + command.size(), value);
    if (error != std::errc{} || end == command.data()) return -1;
    return value;
}

void handle_ping(irc_args argv) { send_to_server("PONG {}", arg(argv, 2)); }

void handle_error(irc_args argv) {
    const std::string_view text = arg(argv, 2);
    // Hybrid 8 tells a d-lined client so in an ERROR, not in a notice.
    if (text == ":You have been D-lined.") {
        parsed_notice banned;
        banned.event = notice_event::banned;
        apply_notice(banned);
        return;
    }
    if (!text.starts_with(":Closing Link: ")) return;
    // After a nick collision too: the next registration starts from the
    // N: nick and finds its own way round a nick that is taken.
    server_link_closed(nullptr);
}

void handle_numeric(int numeric, irc_args argv) {
    if (numeric < 0) return;
    run_numeric_hooks(numeric, argv);
    switch (numeric) {
    case 1: on_welcome(argv); break;
    case 4: on_server_kind(argv); break;
    case 5: nick_isupport(argv); break;
    case 204:
    case 205: handle_trace_reply(argv); break;
    case 209: state().link.trace_in_progress = false; break;
    case 215: handle_iline_reply(argv); break;
    case 218: on_yline(argv); break;
    case 243: on_server_oline(argv); break;
    case 381: on_opered(); break;
    case 303:
    case 438:
    case 730:
    case 731:
    case 734: nick_watch_reply(numeric, argv); break;
    case 433: choose_alternate_nick(); break;
    case 451:
    case 464:
    case 491:
        // Hybrid 8 keeps such a link open: close it here, or the reconnect
        // would leave two links on the server.
        server_link_closed(state().link.server);
        break;
    case 471:
    case 473:
    case 474:
    case 475: state().link.channel_joined.clear(); break;
    default: break;
    }
}

void oper_up_and_join() {
    const auto& c = state().config;
    send_to_server("OPER {} {}", c.oper_nick, c.oper_password);
    send_to_server("VERSION");
    if (!c.channel.empty()) send_to_server("JOIN {} {}", c.channel, c.channel_key);
    if (reply_hooks().clear_nick_flood) reply_hooks().clear_nick_flood();
}

void set_oper_modes(std::string_view nick) {
    const auto& kind = state().server;
    // Hybrid 8 refuses FLAGS and the old letters b, d, r, x and z; these are
    // the letters of every notice the monitor reads there.
    if (kind.hybrid && kind.version >= 8)
        send_to_server("MODE {} :+cefjklnswXy", nick);
    else if (kind.hybrid && (kind.version == 6 || kind.version == 7))
        send_to_server("MODE {} :+bcdfknrswxyzl", nick);
    else
        send_to_server("FLAGS +ALL");
}
