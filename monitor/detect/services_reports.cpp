// The services' clone and drone reports.
#include "monitor/detect/services_reports.hpp"

#include <cctype>
#include <limits>

#include "monitor/config/userlist.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

notice_handler services_notice_entry{"services reports", nullptr, check_services};

/// Report lines held per sender while the server is asked about it.
constexpr std::size_t SERVICES_HELD_LINES = 50;

/// The number at the start of `text` as atoi reads it (blanks, a sign,
/// digits), held to the range of a 32-bit count; 0 when there is none.
std::int32_t leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            value = std::numeric_limits<std::int32_t>::max();
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

/// The user text for an exemption check: "*" stands for an empty user.
std::string_view exempt_user(std::string_view user) { return user.empty() ? std::string_view("*") : user; }

/// The report line to the opers (when the action warns in DCC chat) and
/// to the report channel (when it warns there and one is configured).
void warn(const Action& action, std::string_view line) {
    if (action.method & METHOD_DCCWARN) send_line_to_opers(nullptr, ALL_OPERS, line);
    const std::string& channel = state().config.channel;
    if ((action.method & METHOD_IRCWARN) && !channel.empty()) privmsg_line(channel, line);
}

/// "nick!user@host[ more]": a known drone.
void drone_line(std::string_view text) {
    const std::size_t bang = text.find('!');
    std::string_view nick = text.substr(0, bang);
    if (!nick.empty() && nick.front() == ':') nick.remove_prefix(1);
    const std::string_view userhost = text.substr(bang + 1);
    const std::size_t at = userhost.find('@');
    if (at == std::string_view::npos) return;
    const std::string_view user = userhost.substr(0, at);
    std::string_view host = userhost.substr(at + 1);
    host = host.substr(0, host.find(' '));

    const auto index = find_action("drone");
    const Action* action = index ? action_at(*index) : nullptr;
    if (!action || is_exempt(exempt_user(user), host, *index)) return;
    const std::string& services = state().config.services_server;
    warn(*action, fmt::format("{} reports drone {}", services, nick));
    handle_action(*index, nick, user, host, std::nullopt, std::nullopt);
    log_message(LOG_MAIN, "{} reports drone {} [{}@{}]", services, nick, user, host);
}

/// "user@host - N users": a new multi-server clone report begins.
void clone_header(std::string_view text) {
    auto& report = detection().services_report;
    const std::size_t space = text.find(' ');
    report.clone_userhost = bounded(text.substr(0, space), REPORT_USERHOST_LEN);
    report.clone_count = space + 3 < text.size() ? leading_number(text.substr(space + 3)) : 0;
    report.lines_seen = 0;
    report.acted = false;
}

/// "- nick on server": one of the clones of the current report; only the
/// first lines about the monitored server count, and only the first of
/// them is acted on.
void clone_detail(std::string_view text) {
    auto& report = detection().services_report;
    if (report.lines_seen >= SERVICES_DETAIL_LINES) return;
    ++report.lines_seen;
    std::string_view nick = text.substr(1);
    while (!nick.empty() && nick.front() == ' ') nick.remove_prefix(1);
    const std::string userhost = report.clone_userhost;
    const std::size_t at = userhost.find('@');
    if (at == std::string::npos) return;
    const std::string_view user = std::string_view(userhost).substr(0, at);
    const std::string_view host = std::string_view(userhost).substr(at + 1);

    const auto index = find_action("sclone");
    const Action* action = index ? action_at(*index) : nullptr;
    if (!action || is_exempt(exempt_user(user), host, *index)) return;
    warn(*action, fmt::format("{} reports {} cloning {}@{} nick {}", state().config.services_server,
                              report.clone_count, user, host, nick));
    if (report.acted) return;
    handle_action(*index, nick, user, host, std::nullopt, std::nullopt);
    report.acted = true;
}

/// What a services line is, by its shape.
enum class report_kind { none, drone, header, detail };

report_kind report_kind_of(std::string_view text) {
    if (text.find('!') != std::string_view::npos) return report_kind::drone;
    const std::size_t last_space = text.rfind(' ');
    if (last_space == std::string_view::npos) return report_kind::none;
    const std::string_view last_word = text.substr(last_space + 1);
    const bool after_on = last_space >= 2 && text.substr(last_space - 2, 2) == "on";
    if (last_word == "users" && !after_on) return report_kind::header;
    if (after_on && ascii_iequals(last_word, state().link.server_name)) return report_kind::detail;
    return report_kind::none;
}

/// Acts on one line of a sender the server places on the services server.
void handle_report(std::string_view text) {
    switch (report_kind_of(text)) {
    case report_kind::drone: return drone_line(text);
    case report_kind::header: return clone_header(text);
    case report_kind::detail: return clone_detail(text);
    case report_kind::none: return;
    }
}

/// `nick` as the senders are keyed.
std::string sender_key(std::string_view nick) {
    std::string key(nick);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

/// What is known of `source`: the standing the server gave it within the
/// last SERVICES_TRUST_SECONDS under the same user@host, or a new WHOIS.
services_sender& sender_of(const irc_source& source) {
    auto& d = detection();
    auto& senders = d.services_senders;
    const std::time_t now = state().now;
    // Once a second at most: a storm of report-shaped notices must not
    // walk the whole map each time.
    if (d.services_senders_swept != now) {
        std::erase_if(senders, [&](const auto& entry) { return now - entry.second.when > SERVICES_TRUST_SECONDS; });
        d.services_senders_swept = now;
    }
    services_sender& sender = senders[sender_key(source.nick)];
    if (sender.when != 0 && now - sender.when <= SERVICES_TRUST_SECONDS && sender.user == source.user &&
        sender.host == source.host)
        return sender;
    sender = services_sender{source.user, source.host, services_sender::standing::asked, "", false, now, {}};
    send_to_server("WHOIS {}", source.nick);
    return sender;
}

/// The WHOIS replies about a sender that was asked about: 311 (user and
/// host), 312 (its server) and 318 (the end), which decides.
void on_whois_numeric(int numeric, irc_args argv) {
    if (numeric != RPL_WHOISUSER && numeric != RPL_WHOISSERVER && numeric != RPL_ENDOFWHOIS) return;
    if (argv.size() < 4) return;
    auto& senders = detection().services_senders;
    const auto it = senders.find(sender_key(argv[3]));
    if (it == senders.end() || it->second.status != services_sender::standing::asked) return;
    services_sender& sender = it->second;
    if (numeric == RPL_WHOISUSER) {
        sender.whois_matches = argv.size() > 5 && argv[4] == sender.user && argv[5] == sender.host;
        return;
    }
    if (numeric == RPL_WHOISSERVER) {
        if (argv.size() > 4) sender.server = argv[4];
        return;
    }
    const std::string& services = state().config.services_server;
    const std::vector<std::string> held = std::move(sender.held);
    sender.held.clear();
    if (sender.whois_matches && ascii_iequals(sender.server, services)) {
        sender.status = services_sender::standing::on_services;
        for (const std::string& line : held) handle_report(line);
        return;
    }
    sender.status = services_sender::standing::elsewhere;
    send_to_opers(nullptr, FLAG_WARN, "Ignoring services report from {}: not on {}", argv[3], services);
}

numeric_hook services_whois_hook{nullptr, on_whois_numeric};

/// Puts the WHOIS hook on once and forgets what the server said before.
void init_services_whois() {
    del_numeric_hook(services_whois_hook);
    add_numeric_hook(services_whois_hook);
    detection().services_senders.clear();
}

}  // namespace

void init_services_reports() {
    del_notice_handler(services_notice_entry);
    add_notice_handler(services_notice_entry);
    init_services_whois();
    del_event(services_query_event, 0);
    add_event("check_services", services_query_event, 0, SERVICES_INTERVAL);
    add_action("sclone", 0x321, "Clones on multiple servers");
    add_action("drone", 0x331, "Drones");
}

void services_query_event(std::uintptr_t) {
    const auto& s = state();
    const std::string& address = s.config.services_address;
    if (!s.link.opered || address.empty()) return;
    privmsg_to(address, "clones {}", SERVICES_CLONE_THRESHOLD);
    privmsg_to(address, "drones {}", s.link.server_name);
}

void check_services(const irc_source& source, irc_args argv) {
    const std::string& services = state().config.services_server;
    // Without a configured server nothing is trusted; reports come from
    // clients, never from a server, and to the monitor, not to a channel.
    if (services.empty() || argv.size() < 4 || source.user.empty() || source.nick.empty()) return;
    if (!ascii_iequals(argv[2], state().link.own_nick)) return;
    const std::string_view text = argv[3];
    if (report_kind_of(text) == report_kind::none) return;
    services_sender& sender = sender_of(source);
    switch (sender.status) {
    case services_sender::standing::on_services: return handle_report(text);
    case services_sender::standing::elsewhere: return;
    case services_sender::standing::asked:
        if (sender.held.size() < SERVICES_HELD_LINES) sender.held.emplace_back(text);
        return;
    }
}
