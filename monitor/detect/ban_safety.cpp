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

/// The pattern positions `mask` can stand at after `text`, from the
/// positions in `from` (bit i: i characters of the mask consumed), with
/// `*` taking any run and `?` any one character.
std::uint64_t glob_step(std::string_view mask, std::uint64_t from, std::string_view text) {
    const auto closure = [&](std::uint64_t set) {
        for (std::size_t i = 0; i < mask.size(); ++i)
            if ((set >> i & 1) && mask[i] == '*') set |= std::uint64_t{1} << (i + 1);
        return set;
    };
    std::uint64_t set = closure(from);
    for (const char c : text) {
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            if (!(set >> i & 1)) continue;
            if (mask[i] == '*') next |= std::uint64_t{1} << i;
            else if (mask[i] == '?' || mask[i] == c) next |= std::uint64_t{1} << (i + 1);
        }
        set = closure(next);
    }
    return set;
}

/// True when the wildcard mask `mask`, made of digits, dots, `*` and `?`
/// only, matches the dotted form of some IPv4 address in `block`. Each
/// octet is tried over the values the block leaves it, so a wildcard in
/// any place ("172.*.1.1", "17?.16.0.1") is weighed exactly.
bool wildcard_reaches_block(std::string_view text, const address_block& block) {
    if (block.base.family != ip_family::ipv4 || text.empty()) return false;
    if (text.find_first_not_of("0123456789.*?") != std::string_view::npos) return false;
    // A run of stars is one star; an address has at most 15 characters, so
    // a mask with more that are no star matches none.
    std::string mask;
    std::size_t fixed_chars = 0;
    for (const char c : text) {
        if (c == '*' && !mask.empty() && mask.back() == '*') continue;
        mask += c;
        if (c != '*') ++fixed_chars;
    }
    if (fixed_chars > 15) return false;
    std::uint64_t positions = 1;
    for (int octet = 0; octet < 4 && positions; ++octet) {
        const int fixed = std::clamp(block.bits - 8 * octet, 0, 8);
        const auto keep = static_cast<std::uint8_t>(0xff00 >> fixed);
        const int low = block.base.bytes[static_cast<std::size_t>(octet)] & keep;
        const int high = low | (~keep & 0xff);
        std::uint64_t reached = 0;
        for (int value = low; value <= high; ++value)
            reached |= glob_step(mask, positions, fmt::format("{}{}", value, octet < 3 ? "." : ""));
        positions = reached;
    }
    return positions >> mask.size() & 1;
}

/// True when both host masks can name one address: both are address
/// blocks that share one, or one is a block and the other a wildcard
/// address mask that matches an address inside it.
bool networks_meet(std::string_view a, std::string_view b) {
    const auto x = block_of(a);
    const auto y = block_of(b);
    if (x && y) return blocks_meet(*x, *y);
    if (x) return wildcard_reaches_block(b, *x);
    if (y) return wildcard_reaches_block(a, *y);
    return false;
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

/// Calls `visit` with every record of a key group, newest first.
template <class F>
void for_each_in_group(UserEntry* newest, UserEntry* UserEntry::*older, F&& visit) {
    for (UserEntry* e = newest; e; e = e->*older) visit(*e);
}

/// True for "d.d.d.*": three dotted runs of one to three digits and a final
/// star. Every host and address text it matches begins with those digits,
/// so the host's domain and the address's network key are the mask's.
bool is_dotted_class_mask(std::string_view host) {
    if (host.size() < 7 || host.back() != '*') return false;
    const std::string_view prefix = host.substr(0, host.size() - 1);
    int dots = 0;
    int digits = 0;
    for (const char c : prefix) {
        if (c == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 3) {
        } else {
            return false;
        }
    }
    return dots == 3 && digits == 0;
}

/// Calls `visit` with the records of the IPv6 network groups that hold
/// `address`, at every prefix a record may have been keyed by (the prefix
/// can change at a rehash).
template <class F>
void visit_ipv6_networks(const ip_address& address, F&& visit) {
    const std::string text = ip_text(address);
    for (int prefix = IPV6_PREFIX_MIN; prefix <= IPV6_PREFIX_MAX; ++prefix)
        for_each_in_group(user_tables().by_class.find(network_of(text, prefix)), &UserEntry::older_same_class,
                          visit);
}

/// Calls `visit` with the records of the network groups in which a client
/// whose address `same_named_host` takes for `host` can be: the one group
/// of its class-C network, or of its IPv6 network at every prefix a
/// record may have been keyed by (the prefix can change at a rehash).
template <class F>
void visit_address_groups(std::string_view host, F&& visit) {
    const auto& t = user_tables();
    const auto address = parse_ip(host);
    if (!address || address->family == ip_family::ipv4) {
        // A text that is no address can only equal an address the server
        // wrote oddly; its network key is cut from it the same way.
        const std::string network = address ? client_network(ip_text(*address)) : network_of(host, IPV6_PREFIX_MIN);
        for_each_in_group(t.by_class.find(network), &UserEntry::older_same_class, visit);
        return;
    }
    visit_ipv6_networks(*address, visit);
}

/// The writings of an octet that the prefix match of a mask reads as its
/// value: without leading zeros, and padded with them to three digits.
std::vector<std::string> octet_writings(unsigned value) {
    std::vector<std::string> out{std::to_string(value)};
    while (out.back().size() < 3) out.push_back("0" + out.back());
    return out;
}

/// Calls `visit` with records among which are all those an IPv4 block of
/// /16 or narrower covers: the addresses of its class-C networks, and for
/// a K-line the hosts that domaintable keys under them. A prefix match
/// reads octets with leading zeros, so every writing of each network is
/// looked up; a host or address that is the mask's own text sits under
/// the network of its first address.
template <class F>
void visit_ipv4_block(const address_block& block, ban_type type, F&& visit) {
    const auto& t = user_tables();
    const std::uint32_t first = static_cast<std::uint32_t>(block.base.bytes[0]) << 16 |
                                static_cast<std::uint32_t>(block.base.bytes[1]) << 8 | block.base.bytes[2];
    const std::uint32_t networks = block.bits >= 24 ? 1 : std::uint32_t{1} << (24 - block.bits);
    std::unordered_set<std::string> domains;
    std::vector<int> buckets;
    for (std::uint32_t network = first & ~(networks - 1); network < (first | (networks - 1)) + 1; ++network) {
        for (const auto& a : octet_writings(network >> 16 & 255))
            for (const auto& b : octet_writings(network >> 8 & 255))
                for (const auto& c : octet_writings(network & 255)) {
                    const std::string key = fmt::format("{}.{}.{}", a, b, c);
                    for_each_in_group(t.by_class.find(key), &UserEntry::older_same_class, visit);
                    if (type == ban_type::dline) continue;
                    const int bucket = table_hash(domains.insert(key + ".*").first->c_str());
                    if (std::find(buckets.begin(), buckets.end(), bucket) == buckets.end()) buckets.push_back(bucket);
                }
    }
    for (const int bucket : buckets)
        for (UserLink* node = table(DOMAIN_TABLE).buckets[static_cast<std::size_t>(bucket)]; node; node = node->next)
            if (domains.contains(std::string(node->user->domain.view()))) visit(*node->user);
}

/// The text after the leading stars of a host mask "*suffix" whose suffix
/// holds no wildcard or "/" and some character no address text has, so
/// that it matches only names (and odd address texts) ending in it.
std::optional<std::string_view> wildcard_suffix(std::string_view host) {
    const std::size_t from = host.find_first_not_of('*');
    if (from == 0 || from == std::string_view::npos) return std::nullopt;
    const std::string_view suffix = host.substr(from);
    if (suffix.find_first_of("*?/") != std::string_view::npos ||
        suffix.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos)
        return std::nullopt;
    return suffix;
}

/// Calls `visit` with the records of domaintable whose domain is `domain`
/// ignoring ASCII case: a chain is chosen by the first four bytes of the
/// key as written, so each writing of those bytes names one.
template <class F>
void visit_domain(std::string_view domain, F&& visit) {
    std::string writing(domain);
    std::vector<int> buckets;
    const std::size_t head = std::min<std::size_t>(domain.size(), 4);
    for (unsigned cases = 0; cases < 16; ++cases) {
        for (std::size_t i = 0; i < head; ++i) {
            const char lower = ascii_lower(domain[i]);
            writing[i] = (cases >> i & 1) && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
        }
        const int bucket = table_hash(writing);
        if (std::find(buckets.begin(), buckets.end(), bucket) != buckets.end()) continue;
        buckets.push_back(bucket);
        for (UserLink* node = table(DOMAIN_TABLE).buckets[static_cast<std::size_t>(bucket)]; node; node = node->next)
            if (ascii_iequals(node->user->domain.view(), domain)) visit(*node->user);
    }
}

/// Calls `visit` with records among which are all those the ban can cover,
/// when its host part lets the indexes name them: a host or address
/// without wildcards, an IPv4 block of /16 or narrower, a dotted class-C
/// mask, a wildcard domain "*.example.org" whose domain the suffix fixes,
/// or for a D-line an IPv6 block no wider than the networks clients are
/// grouped by. False (nothing visited) for any other mask; then only a
/// walk of every client decides.
template <class F>
bool visit_candidates(std::string_view mask, ban_type type, F&& visit) {
    const std::string_view host = mask_parts(mask).second;
    const auto& t = user_tables();
    if (host.find_first_of("*?/") == std::string_view::npos) {
        if (type == ban_type::kline) for_each_in_group(t.by_host.find(host), &UserEntry::older_same_host, visit);
        visit_address_groups(host, visit);
        return true;
    }
    if (host.find_first_of("*?") == std::string_view::npos) {
        const auto block = block_of(host);
        if (!block) return false;
        // With ":" in its text the mask is no IPv4 block to the prefix
        // match, even when its address is a mapped one.
        if (block->base.family == ip_family::ipv4) {
            if (host.find(':') != std::string_view::npos || block->bits < 16) return false;
            visit_ipv4_block(*block, type, visit);
            return true;
        }
        // The addresses of the block sit in one network at each prefix;
        // an address that is none can meet the mask only as its text.
        if (type != ban_type::dline || block->bits < IPV6_PREFIX_MAX) return false;
        visit_ipv6_networks(block->base, visit);
        for_each_in_group(t.by_class.find(network_of(host, IPV6_PREFIX_MIN)), &UserEntry::older_same_class, visit);
        return true;
    }
    if (const auto suffix = wildcard_suffix(host)) {
        // Every name ending in the suffix has the domain it fixes, but for
        // the few records kept apart; no address text ends in it.
        if (type == ban_type::kline) {
            const auto domain = domain_of_suffix(*suffix);
            if (!domain) return false;
            visit_domain(*domain, visit);
        }
        for (UserEntry* e : t.outside_domain) visit(*e);
        return true;
    }
    if (!is_dotted_class_mask(host)) return false;
    if (type == ban_type::kline) {
        for (UserLink* node = table(DOMAIN_TABLE).buckets[table_hash(host)]; node; node = node->next)
            if (node->user->domain.view() == host) visit(*node->user);
    }
    for_each_in_group(t.by_class.find(host.substr(0, host.size() - 2)), &UserEntry::older_same_class, visit);
    return true;
}

/// Calls `visit` with every client in domaintable that the ban covers,
/// each at least once.
template <class F>
void for_each_covered(std::string_view mask, ban_type type, ban_walk walk, F&& visit) {
    const auto weigh = [&](const UserEntry& e) {
        if (covers(mask, type, e)) visit(e);
    };
    if (walk == ban_walk::indexed && visit_candidates(mask, type, [&](const UserEntry& e) {
            // The walk below sees only records still in domaintable.
            if (e.nodes[DOMAIN_TABLE]) weigh(e);
        }))
        return;
    for (const UserLink* head : table(DOMAIN_TABLE).buckets)
        for (const UserLink* node = head; node; node = node->next) weigh(*node->user);
}

bool covers_oper_entry(std::string_view mask, ban_type type) {
    for (const oper_entry& oper : state().users.opers)
        if (meets_oper_mask(mask, type, oper)) return true;
    return false;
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

std::optional<ban_refusal> check_ban(std::string_view mask, ban_type type, ban_walk walk) {
    if (covers_monitor(mask, type)) return ban_refusal{"it matches the monitor", false};
    if (covers_oper_entry(mask, type)) return ban_refusal{"it matches an oper", false};
    // One look at the covered clients serves both the oper and the count.
    bool oper = false;
    std::unordered_set<std::string_view> hosts;
    for_each_covered(mask, type, walk, [&](const UserEntry& e) {
        oper = oper || e.irc_oper;
        hosts.insert(type == ban_type::dline ? e.ip.view() : e.host.view());
    });
    if (oper) return ban_refusal{"it matches an oper", false};
    if (hosts.size() > BAN_HOSTS_MAX) return ban_refusal{fmt::format("it matches {} hosts", hosts.size()), true};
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
