// The enforcement commands and the K-line routine they share.
#include "monitor/commands/enforcement_commands.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "monitor/clients/client_pattern.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/server_answers.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/ban_safety.hpp"
#include "monitor/detect/kill_targets.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

/// Sizes of the buffers reasons are built in.
constexpr std::size_t KILL_REASON_BUFFER = 100;
constexpr std::size_t BAN_REASON_BUFFER = 512;
/// Older servers keep this much of a K-line reason.
constexpr std::size_t DATED_REASON_MAX = 63;

constexpr std::string_view KILL_USAGE = "Usage: {} <nick|user@host [reason]";
constexpr std::string_view KLINE_USAGE = "Usage: {} [time] <[nick]|[user@host]> [reason]";
constexpr std::string_view ACTION_BAN_USAGE = "Usage: {} [time] <[nick]|[user@host]>";
constexpr std::string_view UNKLINE_USAGE = "Usage: {} <user@host>";
constexpr std::string_view KILLLIST_USAGE = "Usage: .killlist [-r] <wildcarded/regex userhost> <reason>";

bool hybrid8() {
    const server_kind& k = state().server;
    return k.hybrid && k.version >= 8;
}

/// True for a word that may stand before the last parameter of a server
/// line: an empty word or one beginning with ":" would move the
/// parameters after it.
bool is_middle_parameter(std::string_view word) { return !word.empty() && word.front() != ':'; }

/// The value of a word of digits only that is above 0 and fits an int.
std::optional<int> positive_number(std::string_view word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || value <= 0) return std::nullopt;
    return value;
}

/// The words from `first` on, joined into a buffer of `size` bytes.
std::string words_from(command_args argv, std::size_t first, std::size_t size) {
    return first < argv.size() ? join_words(size, argv.subspan(first)) : std::string();
}

/// The line as typed, which a confirmation must repeat.
std::string typed_line(command_args argv) {
    std::string line;
    for (const std::string& w : argv) {
        if (!line.empty()) line += ' ';
        line += w;
    }
    return line;
}

/// `reason` followed by " (requested by <name>)" unless the speaker has i,
/// all within a buffer of `size` bytes.
std::string attributed(const connection& conn, std::string reason, std::string_view name, std::size_t size) {
    if (!(conn.flags & FLAG_INVISIBLE)) reason += fmt::format(" (requested by {})", name);
    return bounded(reason, size - 1);
}

/// The client's host as a ban mask, "*@host".
std::string host_mask(const UserEntry& e) { return fmt::format("*@{}", e.host.view()); }

/// True for a D-line target that names an address or an address mask
/// rather than a nick: nicks hold no dots, colons, slashes or wildcards
/// and do not begin with a digit.
bool is_address(std::string_view target) {
    return target.find_first_of(".:/*?") != std::string_view::npos ||
           (!target.empty() && target.front() >= '0' && target.front() <= '9');
}

/// What an old server bans for `.kline <nick>` is its own choice from the
/// client; the checks see the client's whole host. A nick the tables do
/// not know is checked as the monitor's own host when it is the monitor's.
std::optional<std::string> mask_to_check_for_nick(std::string_view nick) {
    if (const UserEntry* e = find_user_by_nick(nick)) return host_mask(*e);
    if (ascii_iequals(nick, state().link.own_nick) && !state().link.own_host.empty())
        return fmt::format("*@{}", state().link.own_host);
    return std::nullopt;
}

/// The K-line routine: checks, kill log, and the line for the server kind.
void send_kline(connection& conn, int duration, std::string_view target, std::string_view reason,
                command_args argv) {
    if (!is_middle_parameter(target)) return send_line(conn, "KLINE failed.  No user@host.");
    if (reason.empty()) return send_line(conn, "KLINE failed.  No reason.");
    std::string mask(target);
    std::optional<std::string> checked = mask;
    if (target.find('@') == std::string_view::npos) {
        if (hybrid8()) {
            // The server would ban the literal host "*@<nick>".
            const UserEntry* e = find_user_by_nick(target);
            if (!e) return send_to(conn, "KLINE failed.  No such nick {}.", target);
            mask = host_mask(*e);
            checked = mask;
        } else {
            checked = mask_to_check_for_nick(target);
        }
    }
    if (checked && !chat_ban_allowed(conn, *checked, ban_type::kline, typed_line(argv))) return;
    const std::string& name = conn.registration_name;
    log_kill("KLINE", mask, duration, name, reason);
    expect_server_answer(conn, mask);
    const bool attribute = !(conn.flags & FLAG_INVISIBLE);
    if (state().server.hybrid) {
        if (duration != 0 && attribute) return send_to_server("KLINE {} {} :{} [{}]", duration, mask, reason, name);
        if (duration != 0) return send_to_server("KLINE {} {} :{}", duration, mask, reason);
        if (attribute) return send_to_server("KLINE {} :{} [{}]", mask, reason, name);
        return send_to_server("KLINE {} :{}", mask, reason);
    }
    const std::string dated = bounded(fmt::format("{} {}", reason, date_stamp()), DATED_REASON_MAX);
    if (attribute) return send_to_server("KLINE {} :{} [{}]", mask, dated, name);
    send_to_server("KLINE {} :{}", mask, dated);
}

bool refuses_dline(connection& conn) {
    if (!(conn.flags & FLAG_NO_DLINE)) return false;
    send_line(conn, "You do not have access to .dline");
    return true;
}

dcc_command rows[] = {
    registered_command("kill", m_kill, {.min_words = 2, .usage = KILL_USAGE}),
    registered_command("kline", m_kline, {.min_words = 3, .usage = KLINE_USAGE, .refuse = needs_kline_flag}),
    registered_command("kclone", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    registered_command("kflood", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    registered_command("klink", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    registered_command("kdrone", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    registered_command("kbot", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    registered_command("kspam", m_action_ban, {.min_words = 2, .usage = ACTION_BAN_USAGE}),
    // Too few words for a dline say nothing.
    registered_command("dline", m_dline,
                       {.min_words = 3,
                        .usage = "Usage: {} <address> <reason>",
                        .refuse = refuses_dline,
                        .miscount = answer_nothing}),
    registered_command("unkline", m_unkline, {.min_words = 2, .usage = UNKLINE_USAGE}),
    registered_command("killlist", m_killlist, {.min_words = 2, .usage = KILLLIST_USAGE}),
};

}  // namespace

std::span<dcc_command> enforcement_command_rows() { return rows; }

void m_kill(connection& conn, command_args argv) {
    const std::string_view target = argv[1];
    if (!is_middle_parameter(target)) return send_usage(conn, KILL_USAGE, argv[0]);
    const std::string reason = argv.size() == 2 ? std::string("No reason") : words_from(argv, 2, KILL_REASON_BUFFER);
    const std::string& name = conn.registration_name;
    const std::string sent_reason = attributed(conn, reason, name, KILL_REASON_BUFFER);
    if (hybrid8() && target.find('@') != std::string_view::npos) {
        // The server kills nicks only: every client of the mask, by nick.
        const kill_selection selection = select_kill_targets(
            [&](const UserEntry& e) { return ban_mask_matches(target, e.user.view(), e.host.view()); });
        if (refuse_mass_kill(conn, selection, target)) return;
        if (selection.targets.empty()) return send_to(conn, "No matches for {} found", target);
        send_to_opers(nullptr, FLAG_KILLS, "*** kill {} :{} by {}", target, reason, name);
        for (const kill_target& t : selection.targets) {
            log_kill("KILL", t.nick, 0, name, reason);
            send_to_server("KILL {} :{}", t.nick, sent_reason);
        }
        return;
    }
    send_to_opers(nullptr, FLAG_KILLS, "*** kill {} :{} by {}", target, reason, name);
    log_kill("KILL", target, 0, name, reason);
    expect_server_answer(conn, target);
    send_to_server("KILL {} :{}", target, sent_reason);
}

void m_kline(connection& conn, command_args argv) {
    std::size_t at = 1;
    int duration = 0;
    if (const auto minutes = positive_number(argv[1])) {
        duration = *minutes;
        at = 2;
    }
    const std::string reason =
        argv.size() > at + 1 ? words_from(argv, at + 1, BAN_REASON_BUFFER) : std::string("No reason");
    send_kline(conn, duration, argv[at], reason, argv);
}

void m_action_ban(connection& conn, command_args argv) {
    const std::string_view typed = argv[0];
    const std::optional<int> action = find_action(typed.size() > 2 ? typed.substr(2) : std::string_view());
    const bool timed = argv.size() > 2;
    const std::string_view time_text = timed ? std::string_view(argv[1]) : std::string_view();
    const std::string_view target = timed ? argv[2] : argv[1];
    // Hybrid 8 takes any other time text for the mask.
    if (timed && (hybrid8() ? !positive_number(time_text) : !is_middle_parameter(time_text)))
        return send_usage(conn, ACTION_BAN_USAGE, typed);
    if (!is_middle_parameter(target)) return send_usage(conn, ACTION_BAN_USAGE, typed);
    std::optional<std::string> mask;
    if (action) {
        if (const std::size_t at = target.find('@'); at != std::string_view::npos)
            mask = get_method_userhost(*action, std::nullopt, target.substr(0, at), target.substr(at + 1));
        else
            mask = get_method_userhost(*action, target, std::nullopt, std::nullopt);
    }
    if (!mask || !is_middle_parameter(*mask)) return send_line(conn, "Error in get_method_userhost().  Aborting...");
    if (!chat_ban_allowed(conn, *mask, ban_type::kline, typed_line(argv))) return;
    const std::string& reason = action_at(*action)->reason;
    log_kill("KLINE", *mask, positive_number(time_text).value_or(0), conn.registration_name, reason);
    expect_server_answer(conn, *mask);
    if (timed) return send_to_server("KLINE {} {} :{}", time_text, *mask, reason);
    send_to_server("KLINE {} :{}", *mask, reason);
}

void m_dline(connection& conn, command_args argv) {
    std::string address = argv[1];
    if (!is_middle_parameter(address)) return;
    std::string reason = words_from(argv, 2, BAN_REASON_BUFFER);
    if (!reason.empty() && reason.front() == ':') reason.erase(0, 1);
    if (hybrid8() && !is_address(address)) {
        // The server refuses a nick: D-line the client's address instead.
        const UserEntry* e = find_user_by_nick(address);
        if (!e) return send_to(conn, "DLINE failed.  No such nick {}.", address);
        const std::string_view ip = e->ip.view();
        if (ip.empty() || ip == "0.0.0.0" || ip == "255.255.255.255")
            return send_to(conn, "DLINE failed.  No address known for {}.", address);
        address = ip;
    }
    if (!chat_ban_allowed(conn, address, ban_type::dline, typed_line(argv))) return;
    const std::string& name = conn.registration_name;
    log_kill("DLINE", address, 0, name, reason);
    send_to_opers(nullptr, ALL_OPERS, "*** dline {} :{} by {}", address, reason, name);
    expect_server_answer(conn, address);
    send_to_server("DLINE {} :{}", address, attributed(conn, reason, conn.nick, BAN_REASON_BUFFER));
}

void m_unkline(connection& conn, command_args argv) {
    const std::string_view mask = argv[1];
    if (!is_middle_parameter(mask)) return send_usage(conn, UNKLINE_USAGE, argv[0]);
    const std::string text = fmt::format("UNKLINE {} attempted by oper {}", mask, conn.registration_name);
    log_text(LOG_MAIN, text);
    send_line_to_opers(nullptr, FLAG_KILLS, text);
    expect_server_answer(conn, mask);
    send_to_server("UNKLINE {}", mask);
}

void m_killlist(connection& conn, command_args argv) {
    const bool regex = ascii_iequals(argv[1], "-r");
    if (regex && argv.size() < 4) return send_usage(conn, KILLLIST_USAGE, argv[0]);
    const std::string& mask = regex ? argv[2] : argv[1];
    const std::size_t first_reason = regex ? 3 : 2;
    const std::string& name = conn.registration_name;
    std::string reason = argv.size() > first_reason ? words_from(argv, first_reason, KILL_REASON_BUFFER)
                                                    : std::string("No reason");
    reason = attributed(conn, reason, name, KILL_REASON_BUFFER);
    send_to_opers(nullptr, ALL_OPERS, "*** killlist {} :{} by {}", mask, reason, name);

    std::optional<client_pattern> pattern;
    if (regex) {
        std::string error;
        pattern = client_pattern::regex(mask, error);
        if (!pattern) return send_to(conn, "Error compiling regular expression: {}", error);
    } else {
        pattern = client_pattern::wildcard(mask);
    }
    if (mask == "*" || mask == "*@*")
        return send_line(conn, "Listing all users is not recommended.  To do it anyway, use '.list ?*@*'.");
    const kill_selection selection = select_kill_targets([&](const UserEntry& e) {
        const std::string userhost = bounded(fmt::format("{}@{}", e.user.view(), e.host.view()), USERHOST_LEN);
        return pattern->matches(userhost);
    });
    if (refuse_mass_kill(conn, selection, mask)) return;
    if (selection.targets.empty()) return send_to(conn, "No matches for {} found", mask);
    log_message(LOG_MAIN, "killlisted {}", selection.targets.front().userhost);
    for (const kill_target& t : selection.targets) send_to_server("KILL {} :{}", t.nick, reason);
    send_to(conn, "{} matches for {} found", selection.targets.size(), mask);
}
