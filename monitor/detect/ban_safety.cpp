// The ban checks: the monitor, the opers, and how many hosts a mask covers.
#include "monitor/detect/ban_safety.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/match.hpp"

namespace {

/// One user and host (or address) that a ban must spare.
struct identity {
    std::string user;
    std::string host;
};

/// An address the tables hold for a client whose address the server never
/// showed; no ban matches it.
bool is_placeholder_address(std::string_view ip) {
    return ip.empty() || ip == "0.0.0.0" || ip == "255.255.255.255";
}

/// The "user@host" mask split at its last "@"; a mask without one is a host
/// mask for every user.
std::pair<std::string_view, std::string_view> mask_parts(std::string_view mask) {
    const std::size_t at = mask.rfind('@');
    if (at == std::string_view::npos) return {"*", mask};
    return {mask.substr(0, at), mask.substr(at + 1)};
}

/// True when the ban covers the client: its host or its address for a
/// K-line, its address for a D-line.
bool covers(std::string_view mask, ban_type type, const UserEntry& e) {
    const bool known_address = !is_placeholder_address(e.ip.view());
    if (type == ban_type::dline) return known_address && ban_mask_matches(mask, "*", e.ip.view());
    return ban_mask_matches(mask, e.user.view(), e.host.view()) ||
           (known_address && ban_mask_matches(mask, e.user.view(), e.ip.view()));
}

/// The monitor as the server sees it: its own client record, and the user
/// name it registers with at its own host.
std::vector<identity> monitor_identities() {
    std::vector<identity> out;
    const auto& s = state();
    if (const UserEntry* own = find_user_by_nick(s.link.own_nick)) {
        out.push_back({std::string(own->user.view()), std::string(own->host.view())});
        if (!is_placeholder_address(own->ip.view()))
            out.push_back({std::string(own->user.view()), std::string(own->ip.view())});
    }
    if (!s.link.own_host.empty() && !s.config.user_name.empty()) {
        out.push_back({s.config.user_name, s.link.own_host});
        out.push_back({"~" + s.config.user_name, s.link.own_host});
    }
    return out;
}

bool covers_monitor(std::string_view mask, ban_type type) {
    for (const identity& id : monitor_identities()) {
        const std::string_view user = type == ban_type::dline ? std::string_view("*") : std::string_view(id.user);
        if (ban_mask_matches(mask, user, id.host)) return true;
    }
    return false;
}

/// A block of addresses: its first address and its prefix length.
struct address_block {
    ip_address base;
    int bits = 0;
};

/// The block a host mask names: "address/bits", an address alone, or a
/// dotted IPv4 mask whose leading parts are numbers and whose other parts
/// are all "*" ("10.1.2.*" is 10.1.2.0/24). None for anything else.
std::optional<address_block> block_of(std::string_view host) {
    if (const auto slash = host.find('/'); slash != std::string_view::npos) {
        const auto base = parse_ip(host.substr(0, slash));
        const std::string_view bits_text = host.substr(slash + 1);
        int bits = -1;
        const auto [end, error] = std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
        if (!base || error != std::errc{} || end != bits_text.data() + bits_text.size() || bits < 0 ||
            bits > base->bits())
            return std::nullopt;
        return address_block{*base, bits};
    }
    if (const auto address = parse_ip(host)) return address_block{*address, address->bits()};
    address_block block;
    int octets = 0;
    bool wild = false;
    std::size_t from = 0;
    while (from <= host.size() && octets < 4) {
        std::size_t dot = host.find('.', from);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view part = host.substr(from, dot - from);
        if (part == "*") {
            wild = true;
        } else {
            int value = -1;
            const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
            if (wild || part.empty() || error != std::errc{} || end != part.data() + part.size() || value < 0 ||
                value > 255)
                return std::nullopt;
            block.base.bytes[static_cast<std::size_t>(octets)] = static_cast<std::uint8_t>(value);
            block.bits += 8;
        }
        ++octets;
        from = dot + 1;
    }
    if (!wild || block.bits == 0 || from <= host.size()) return std::nullopt;
    return block;
}

/// True when two blocks share an address: the wider one holds the other.
bool blocks_meet(const address_block& a, const address_block& b) {
    if (a.base.family != b.base.family) return false;
    const int bits = std::min(a.bits, b.bits);
    for (int i = 0; i < bits; ++i) {
        const auto byte = static_cast<std::size_t>(i / 8);
        const int bit = 7 - i % 8;
        if (((a.base.bytes[byte] >> bit) & 1) != ((b.base.bytes[byte] >> bit) & 1)) return false;
    }
    return true;
}

/// True when both host masks name address blocks that share an address.
bool networks_meet(std::string_view a, std::string_view b) {
    const auto x = block_of(a);
    const auto y = block_of(b);
    return x && y && blocks_meet(*x, *y);
}

/// An oper mask against the ban, each taken once as the pattern and once as
/// the text, and as networks when both hosts name address blocks. A D-line
/// spares every user of an address, so only the host parts meet.
bool meets_oper_mask(std::string_view mask, ban_type type, const oper_entry& oper) {
    if (type == ban_type::dline)
        return ban_mask_matches(mask, "*", oper.host) || ban_mask_matches(oper.host, "*", mask) ||
               networks_meet(mask, oper.host);
    const auto [ban_user, ban_host] = mask_parts(mask);
    if (networks_meet(ban_host, oper.host) && match_both(ban_user, oper.user) == 0) return true;
    return ban_mask_matches(mask, oper.user, oper.host) ||
           ban_mask_matches(fmt::format("{}@{}", oper.user, oper.host), ban_user, ban_host);
}

bool covers_oper(std::string_view mask, ban_type type) {
    for (const oper_entry& oper : state().users.opers)
        if (meets_oper_mask(mask, type, oper)) return true;
    for (const UserLink* head : table(DOMAIN_TABLE).buckets) {
        for (const UserLink* node = head; node; node = node->next)
            if (node->user->irc_oper && covers(mask, type, *node->user)) return true;
    }
    return false;
}

/// The distinct hosts (K-lines) or addresses (D-lines) of the clients the
/// ban covers.
std::size_t covered_hosts(std::string_view mask, ban_type type) {
    std::unordered_set<std::string_view> seen;
    for (const UserLink* head : table(DOMAIN_TABLE).buckets) {
        for (const UserLink* node = head; node; node = node->next) {
            const UserEntry& e = *node->user;
            if (covers(mask, type, e)) seen.insert(type == ban_type::dline ? e.ip.view() : e.host.view());
        }
    }
    return seen.size();
}

std::string refusal_line(std::string_view mask, const ban_refusal& r) {
    return fmt::format("Refusing to ban {}: {}", mask, r.reason);
}

/// Who typed a command, precisely enough that another chat is not taken
/// for the same oper.
std::string speaker_key(const connection& c) {
    return fmt::format("{}!{}@{} {}", c.nick, c.user, c.host, c.registration_name);
}

}  // namespace

bool ban_mask_matches(std::string_view mask, std::string_view user, std::string_view host) {
    const auto [user_mask, host_mask] = mask_parts(mask);
    if (match(user_mask, user) != 0) return false;
    // An address is one address however it is written (2001:DB8:0::5 is
    // 2001:db8::5); the tables keep the normalised form.
    if (same_ip(host_mask, host)) return true;
    return match(host_mask, host) == 0;
}

std::optional<ban_refusal> check_ban(std::string_view mask, ban_type type) {
    if (covers_monitor(mask, type)) return ban_refusal{"it matches the monitor", false};
    if (covers_oper(mask, type)) return ban_refusal{"it matches an oper", false};
    if (const std::size_t hosts = covered_hosts(mask, type); hosts > BAN_HOSTS_MAX)
        return ban_refusal{fmt::format("it matches {} hosts", hosts), true};
    return std::nullopt;
}

bool chat_ban_allowed(connection& speaker, std::string_view mask, ban_type type, std::string_view command) {
    const auto refusal = check_ban(mask, type);
    if (!refusal) return true;
    refused_ban& pending = detection().unconfirmed_ban;
    const std::string key = speaker_key(speaker);
    const std::time_t now = state().now;
    if (refusal->count_only && pending.speaker == key && pending.command == command &&
        now - pending.when <= BAN_CONFIRM_SECONDS) {
        pending = refused_ban{};
        return true;
    }
    const std::string line = refusal_line(mask, *refusal);
    send_line(speaker, line);
    log_text(LOG_WARNING, line);
    if (refusal->count_only) pending = refused_ban{key, std::string(command), now};
    return false;
}

bool automatic_ban_allowed(std::string_view mask, ban_type type) {
    const auto refusal = check_ban(mask, type);
    if (!refusal) return true;
    const std::string line = refusal_line(mask, *refusal);
    send_line_to_opers(nullptr, FLAG_WARN, line);
    log_text(LOG_WARNING, line);
    return false;
}
