// The action table and `handle_action`.
#include "monitor/detect/actions.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "monitor/core/ascii_case.hpp"
#include "monitor/detect/ban_safety.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/irc/address.hpp"

namespace {

/// One built-in action: its name, mask style and reason.
struct builtin_action {
    std::string_view name;
    // Three hex digits, read by style_digit: the units choose how the host is written, the tens
    // how a plain user name is, the hundreds how one starting with "~" is. 0x121 turns "bob" into
    // "*bob" and "~bob" into "~*" and leaves the host unwidened; 0x331 gives "*" for either user.
    std::int32_t mask_style;
    std::string_view reason;
};

/// The built-in actions in index order; the services reports add sclone and
/// drone after them.
constexpr builtin_action builtin_actions[] = {
    {"cflood", 0x121, "Connection flooding"},
    {"vclone", 0x122, "V-hosted clones"},
    {"flood", 0x331, "Flooding is prohibited"},
    {"link", 0x221, "Link looking is prohibited"},
    {"spam", 0x311, "Spamming is prohibited"},
    {"clone", 0x331, "Clones are prohibited"},
    {"rclone", 0x121, "Reconnect clones"},
    {"nflood", 0x121, "Nick flooding is prohibited"},
    {"jupe", 0x121, "Repeated attempts to join juped channels"},
};

/// Method keywords in the order the method text lists them.
constexpr std::pair<std::int32_t, std::string_view> method_names[] = {
    {METHOD_IRCWARN, "ircwarn"}, {METHOD_DCCWARN, "dccwarn"}, {METHOD_DLINE, "dline"},
    {METHOD_KLINE, "kline"},     {METHOD_TKLINE, "tkline"},
};

/// Shortest and longest temporary k-line, in minutes.
constexpr std::int32_t TKLINE_DEFAULT = 60;
// In minutes, so 14400 is ten days; handle_action lowers longer times to this.
constexpr std::int32_t TKLINE_MAX = 14400;

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

/// True for the dotted text of an IPv4 address.
bool is_ipv4(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    // inet_pton reads up to a terminating NUL, which a string_view does not promise.
    std::string copy(text);
    in_addr address{};
    return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

/// The digit of the mask style at `position` (0 units, 1 tens, 2 hundreds).
int style_digit(std::int32_t style, int position) { return (style >> (4 * position)) & 0xF; }

/// `head` followed by `tail`.
std::string joined(std::string_view head, std::string_view tail) {
    std::string out;
    out.reserve(head.size() + tail.size());
    out.append(head);
    out.append(tail);
    return out;
}

/// The user part of a ban mask. A "*" put before the user takes the place
/// of its first character once the user has CLIENT_USER_LEN characters (a
/// user marked "~" only once it has more).
std::string user_part(std::string_view user, std::int32_t style) {
    if (!user.empty() && user.front() == '~') {
        switch (style_digit(style, 2)) {
        case 2: return joined("*", user.size() > CLIENT_USER_LEN ? user.substr(1) : user);
        case 3: return "*";
        default: return "~*";
        }
    }
    switch (style_digit(style, 1)) {
    case 2: return joined("*", user.size() > CLIENT_USER_LEN - 1 ? user.substr(1) : user);
    case 3: return "*";
    default: return std::string(user);
    }
}

/// The class-C mask of a dotted IPv4 address: "10.1.2.*".
std::string class_c_mask(std::string_view address) { return joined(address.substr(0, address.rfind('.')), ".*"); }

/// The host part of a ban mask; none when the host cannot be widened. An
/// IPv6 address is widened to the network clients are grouped by.
std::optional<std::string> host_part(std::string_view host, std::int32_t style) {
    // Only a units digit of 2 widens the host; with any other digit the ban names this one host.
    if (style_digit(style, 0) != 2) return irc_param(host);
    if (is_ipv4(host)) return class_c_mask(host);
    // Text with ":" may still parse as an IPv4 address, which then gets the class-C mask of its
    // dotted form rather than an IPv6 network.
    if (const auto address = host.find(':') != std::string_view::npos ? parse_ip(host) : std::nullopt) {
        if (address->family == ip_family::ipv4) return class_c_mask(ip_text(*address));
        return ipv6_ban_mask(host, ipv6_network_prefix());
    }
    // A host name loses its first label: "pc7.example.net" becomes "*.example.net". Without a dot
    // the cut is at the first ":", and a bare name such as "localhost" has neither, so it yields
    // no mask.
    auto from = host.find('.');
    if (from == std::string_view::npos) from = host.find(':');
    if (from == std::string_view::npos) return std::nullopt;
    return joined("*", host.substr(from));
}

/// The client at exactly `host`, the one with `user` when there is one.
const UserEntry* client_at_host(std::string_view user, std::string_view host) {
    const UserEntry* any = nullptr;
    const UserEntry* same_user = nullptr;
    for_each_with_host(host, [&](const UserEntry& e) {
        if (!any) any = &e;
        if (!same_user && e.user.view() == user) same_user = &e;
    });
    return same_user ? same_user : any;
}

/// Text shown for a missing or empty value in a warning.
std::string_view shown(opt_text value) {
    // The result is a view of the caller's text or of a literal, so that text must outlive its
    // use.
    return value && !value->empty() ? *value : std::string_view("<unknown>");
}

/// The configuration's view of the table (A: lines, `save`, E: lines).
int access_find(std::string_view name) { return find_action(name).value_or(-1); }

// Leaves `out` untouched and returns false for a free slot or a bad index, including the -1 that
// access_find gives for an unknown name.
bool access_get(int index, action_setting& out) {
    const Action* a = action_at(index);
    if (!a) return false;
    out = action_setting{a->name, a->method, a->ktime, a->reason};
    return true;
}

void access_set(int index, const action_setting& setting) {
    Action* a = action_at(index);
    if (!a) return;
    a->method = setting.method;
    a->ktime = setting.ktime;
    if (!setting.reason.empty()) a->reason = bounded(setting.reason, ACTION_REASON_LEN);
}

}  // namespace

void init_actions() {
    auto& table = detection().actions;
    // The table must be empty before the loop: add_action takes the first free slot, and that is
    // what makes "cflood" index 0 and "jupe" index 8, matching the ACTION_ constants.
    table.fill(Action{});
    for (const auto& b : builtin_actions) add_action(b.name, b.mask_style, b.reason);
    state().actions = action_access{access_find, access_get, access_set};
}

std::optional<int> add_action(std::string_view name, std::int32_t mask_style,
                              std::string_view reason) {
    if (name.empty()) return std::nullopt;
    auto index = find_action(name);
    auto& table = detection().actions;
    if (!index) {
        auto free_slot = std::find_if(table.begin(), table.end(),
                                      [](const Action& a) { return a.name.empty(); });
        if (free_slot == table.end()) return std::nullopt;
        *free_slot = Action{bounded(name, ACTION_NAME_LEN), "", DEFAULT_METHOD, DEFAULT_MASK_STYLE, 0};
        index = static_cast<int>(free_slot - table.begin());
    }
    Action& a = table[static_cast<std::size_t>(*index)];
    a.mask_style = mask_style;
    if (!reason.empty()) a.reason = bounded(reason, ACTION_REASON_LEN);
    return index;
}

std::optional<int> find_action(std::string_view name) {
    const auto& table = detection().actions;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i].name.empty() && ascii_iequals(table[i].name, name)) return static_cast<int>(i);
    }
    return std::nullopt;
}

Action* action_at(int index) {
    // Checked before the cast, since a negative index would turn into a huge unsigned one. The
    // pointer returned leads into the live table, so writes through it change the action itself.
    if (index < 0 || index >= ACTION_SLOTS) return nullptr;
    Action& a = detection().actions[static_cast<std::size_t>(index)];
    return a.name.empty() ? nullptr : &a;
}

std::string method_text(std::int32_t method) {
    std::string text;
    // The order comes from method_names and not from the bit values: k-line plus DCC warning reads
    // "dccwarn kline".
    for (const auto& [bit, word] : method_names) {
        if ((method & bit) == 0) continue;
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::optional<std::string> get_method_userhost(int action, opt_text nick, opt_text user,
                                               opt_text host) {
    const Action* a = action_at(action);
    if (!a) return std::nullopt;
    std::string chosen_user;
    std::string chosen_host;
    if (user && !user->empty() && host && !host->empty()) {
        chosen_user = *user;
        chosen_host = *host;
    } else if (host && !host->empty()) {
        chosen_host = *host;
    } else if (nick && !nick->empty()) {
        // A nick names one client exactly: "*" is no client.
        const UserEntry* found = find_user_by_nick(*nick);
        if (!found) return std::nullopt;
        chosen_user = found->user.view();
        chosen_host = found->host.view();
    } else {
        return std::nullopt;
    }
    auto widened = host_part(chosen_host, a->mask_style);
    if (!widened) return std::nullopt;
    std::string mask = joined(user_part(chosen_user, a->mask_style), "@");
    mask.append(*widened);
    if (mask.size() > USERHOST_LEN) mask.resize(USERHOST_LEN);
    return mask;
}

void handle_action(int action, opt_text nick_arg, opt_text user_arg, opt_text host_arg,
                   opt_text ip_arg, opt_text extra) {
    // Private copies: the lookup below may replace them, and the callers'
    // texts may live in records that an action's output never touches.
    std::optional<std::string> nick, user, host, ip;
    if (nick_arg) nick = bounded(*nick_arg, CLIENT_NICK_LEN);
    if (user_arg) user = bounded(*user_arg, CLIENT_USER_LEN);
    if (host_arg) host = bounded(*host_arg, CLIENT_HOST_LEN);
    if (ip_arg) ip = bounded(*ip_arg, KEPT_IP_LEN);

    // The client is the one the notice or report names. Only without a
    // user@host is its nick looked up, exactly: by now another client may
    // hold a nick that the offender had, and "*" must name nobody.
    if ((!user || !host) && nick) {
        if (const UserEntry* found = find_user_by_nick(*nick)) {
            user = bounded(found->user.view(), CLIENT_USER_LEN);
            host = bounded(found->host.view(), CLIENT_HOST_LEN);
            if (!ip) ip = bounded(found->ip.view(), KEPT_IP_LEN);
            if (*ip == "255.255.255.255") ip.reset();
        }
    }

    Action* a = action_at(action);
    if (!a) {
        log_message(LOG_WARNING, "handle_action: action is {}", action);
        return;
    }
    if (!user) return log_message(LOG_WARNING, "handle_action({}): username is NULL", a->name);
    if (!host) return log_message(LOG_WARNING, "handle_action({}): host is NULL", a->name);
    if (host->empty()) return log_message(LOG_WARNING, "handle_action({}): host is empty", a->name);
    if (has_wildcards(*host))
        return log_message(LOG_WARNING, "handle_action({}): host contains wildchars ({})", a->name,
                           *host);
    if (has_wildcards(*user))
        return log_message(LOG_WARNING, "handle_action({}): user contains wildchars ({})", a->name,
                           *user);
    if (a->method == 0) return log_message(LOG_WARNING, "handle_action({}): method field is 0", a->name);

    const auto mask = get_method_userhost(action, nick, user, host);
    std::string text = "No actions taken";
    if (is_exempt(user->empty() ? std::string_view("*") : std::string_view(*user), *host, action))
        return;

    if (a->method & METHOD_KLINE) {
        if (mask && automatic_ban_allowed(*mask, ban_type::kline)) {
            send_to_server("KLINE {} :{}", *mask, a->reason);
            text = fmt::format("Permanent k-line of {}", *mask);
        }
    } else if (a->method & METHOD_TKLINE) {
        if (a->ktime <= 0) a->ktime = TKLINE_DEFAULT;
        if (a->ktime > TKLINE_MAX) a->ktime = TKLINE_MAX;
        if (mask && automatic_ban_allowed(*mask, ban_type::kline)) {
            send_to_server("KLINE {} {} :{}", a->ktime, *mask, a->reason);
            text = fmt::format("{} minutes temporary k-line of {}", a->ktime, *mask);
        }
    } else if (a->method & METHOD_DLINE) {
        std::string address;
        if (const auto given = ip ? normalised_ip(*ip) : std::nullopt) {
            address = *given;
        } else if (const UserEntry* found = client_at_host(*user, *host)) {
            // "0.0.0.0" is the tables' placeholder for a client whose address
            // the server never showed; it must not be banned.
            const std::string_view known = found->ip.view();
            if (!is_unknown_ip(known)) address = known;
        }
        if (address.empty()) {
            log_message(LOG_WARNING, "handle_action({}): Reverting to k-line, could not find IP for {}",
                        a->name, *host);
            const std::string fallback = joined("*@", *host);
            if (automatic_ban_allowed(fallback, ban_type::kline))
                send_to_server("KLINE {} :{}", fallback, a->reason);
            return;
        }
        if (style_digit(a->mask_style, 0) == 2) {
            if (auto network = ipv6_ban_mask(address, ipv6_network_prefix())) {
                address = std::move(*network);
            } else if (auto dot = address.rfind('.'); dot != std::string::npos) {
                address.resize(dot + 1);
                address.push_back('*');
            }
        }
        address = irc_param(address);
        if (automatic_ban_allowed(address, ban_type::dline)) {
            send_to_server("DLINE {} :{}", address, a->reason);
            text = fmt::format("D-line of {}", address);
        }
    }

    if (ascii_iequals(a->name, "sclone") || ascii_iequals(a->name, "drone")) return;

    const std::string shown_user = user->empty() ? std::string("<unknown>") : *user;
    const std::string line =
        extra && !extra->empty()
            ? fmt::format("*** {} violation ({}) from {} ({}@{}): {}", a->name, *extra, shown(nick),
                          shown_user, *host, text)
            : fmt::format("*** {} violation from {} ({}@{}): {}", a->name, shown(nick), shown_user,
                          *host, text);
    if (a->method & METHOD_DCCWARN) send_line_to_opers(nullptr, FLAG_WARN, line);
    if ((a->method & METHOD_IRCWARN) && !state().config.channel.empty())
        privmsg_line(state().config.channel, line);
}
