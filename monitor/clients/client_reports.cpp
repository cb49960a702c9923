// Multi-login, class and domain reports. Each walks one whole table; groups
// are formed per bucket chain in one pass, so a report costs time linear
// in the number of clients however long the chains are.
#include "monitor/clients/client_reports.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/clients/table_walk.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/match.hpp"

namespace {

/// "==>" for groups well above the threshold, else three spaces.
std::string_view marker(std::size_t count, int threshold, int margin) {
    return static_cast<long>(count) - (threshold - 1) > margin ? "==>" : "   ";
}

/// The line of one group: its marker, size and mask, and the class of its
/// first client when `with_class`. The marker stands out for groups more
/// than `margin` above the threshold.
std::string group_line(const record_group& g, int threshold, int margin, std::string_view mask, bool with_class) {
    const std::size_t count = g.members.size();
    std::string line = fmt::format(" {} {:2d} connections -- {}", marker(count, threshold, margin), count, mask);
    if (with_class) line += fmt::format(" {{{}}}", g.members.front()->class_name.view());
    return line;
}

/// True when some client of the group has the domain itself as its host.
bool a_host_is_the_domain(const record_group& g, std::string_view domain) {
    return std::any_of(g.members.begin(), g.members.end(),
                       [&](const UserEntry* e) { return e->host.view() == domain; });
}

/// The host part of a mask that covers the hosts of a user-and-domain
/// group. A numeric host's domain is already its network's mask
/// ("10.1.2.*"); a name domain takes "*." in front, or "*" alone when a
/// host is the domain itself, which "*." would not cover.
std::string domain_host_mask(const record_group& g, std::string_view domain) {
    if (!domain.empty() && domain.back() == '*') return std::string(domain);
    return (a_host_is_the_domain(g, domain) ? "*" : "*.") + std::string(domain);
}

/// Reports every group of every chain of `id` that `qualifies`, with
/// `header` before the first; returns whether any was reported.
template <class Key, class Line>
bool report_groups(connection& conn, table_id id, std::string_view header, std::size_t min_count, Key key_of,
                   Line line_of) {
    bool any = false;
    for_each_chain(id, [&](const std::vector<UserEntry*>& chain) {
        for (const record_group& g : group_in_order(chain, key_of)) {
            if (g.members.size() < min_count) continue;
            if (!any) send_line(conn, header);
            any = true;
            send_line(conn, line_of(g));
        }
    });
    return any;
}

/// The smallest group size that reaches `threshold` (every group for a
/// threshold of 1 or less).
std::size_t min_count(int threshold) { return threshold < 1 ? 1 : static_cast<std::size_t>(threshold); }

/// A domain's text folded for the ranking's comparison.
std::string folded_domain(std::string_view domain) {
    std::string key(domain);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

}  // namespace

void report_multi(connection& conn, table_id id, int threshold) {
    constexpr std::string_view userhosts = "Multiple clients from the following userhosts:";
    const std::size_t least = min_count(threshold);
    bool any = false;
    switch (id) {
    case USER_TABLE:
        any = report_groups(
            conn, id, "Multiple clients from the following usernames:", least,
            [](const UserEntry& e) { return rfc1459_folded(e.user.view()); },
            [&](const record_group& g) {
                return group_line(g, threshold, 2, fmt::format("{}@*", g.members.front()->user.view()), true);
            });
        break;
    case HOST_TABLE:
        any = report_groups(
            conn, id, userhosts, least, [](const UserEntry& e) { return e.host.view(); },
            [&](const record_group& g) {
                return group_line(g, threshold, 2, fmt::format("*@{}", g.members.front()->host.view()), true);
            });
        break;
    case DOMAIN_TABLE:
        any = report_groups(
            conn, id, userhosts, least, [](const UserEntry& e) { return joined_key(e.user.view(), e.domain.view()); },
            [&](const record_group& g) {
                const UserEntry& r = *g.members.front();
                return group_line(g, threshold, 2,
                                  fmt::format("{}@{}", r.user.view(), domain_host_mask(g, r.domain.view())), true);
            });
        break;
    default: return;
    }
    if (!any) send_line(conn, "No multiple logins found.");
}

void report_vmulti(connection& conn, int threshold, bool by_user) {
    if (threshold == 0) threshold = VMULTI_ZERO_THRESHOLD;
    const std::size_t least = min_count(threshold);
    bool any = false;
    if (by_user)
        any = report_groups(
            conn, IP_TABLE, "Multiple clients from the following userhosts:", least,
            [](const UserEntry& e) { return joined_key(e.user.view(), e.ip_class.view()); },
            [&](const record_group& g) {
                const UserEntry& r = *g.members.front();
                return group_line(g, threshold, 2,
                                  fmt::format("{}@{}", r.user.view(), network_pattern(r.ip_class.view())), true);
            });
    else
        any = report_groups(
            conn, IP_TABLE, "Multiple clients from the following ip blocks:", least,
            [](const UserEntry& e) { return e.ip_class.view(); },
            [&](const record_group& g) {
                return group_line(g, threshold, 3, network_pattern(g.members.front()->ip_class.view()), false);
            });
    if (!any) send_line(conn, "No multiple virtual logins found.");
}

void report_class(connection& conn, std::string_view name, bool totals_only) {
    int in_class = 0;
    int unknown = 0;
    for_each_chain(DOMAIN_TABLE, [&](const std::vector<UserEntry*>& chain) {
        for (const UserEntry* e : chain) {
            if (e->class_name.view() == "unknown") ++unknown;
            if (!ascii_iequals(e->class_name.view(), name)) continue;
            if (!totals_only) {
                if (in_class == 0) send_to(conn, "The following clients are in class {}", name);
                send_to(conn, "  {} ({}@{})", e->nick.view(), e->user.view(), e->host.view());
            }
            ++in_class;
        }
    });
    if (in_class > 0)
        send_to(conn, "{} are in class {}", in_class, name);
    else
        send_to(conn, "Nothing found in class {}", name);
    send_to(conn, "{} unknown class", unknown);
}

void report_domains(connection& conn, int min) {
    struct domain_count {
        const UserEntry* sample;  // the first client seen in the domain
        int count;
    };
    std::vector<domain_count> domains;
    std::unordered_map<std::string, std::size_t> index;
    for_each_chain(DOMAIN_TABLE, [&](const std::vector<UserEntry*>& chain) {
        for (const UserEntry* e : chain) {
            const std::string key = folded_domain(e->domain.view());
            if (const auto it = index.find(key); it != index.end()) {
                ++domains[it->second].count;
            } else if (domains.size() < DOMAINS_MAX) {
                index.emplace(key, domains.size());
                domains.push_back({e, 1});
            }
        }
    });
    // Busiest first; among equals, the first counted.
    std::vector<domain_count> ranked;
    std::copy_if(domains.begin(), domains.end(), std::back_inserter(ranked),
                 [min](const domain_count& d) { return d.count >= min; });
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const domain_count& a, const domain_count& b) { return a.count > b.count; });
    if (ranked.empty()) {
        send_to(conn, "No domains have {} or more users.", min);
        return;
    }
    send_line(conn, "Domains with most users on the server:");
    for (const domain_count& d : ranked) send_to(conn, "  {:<40} {:3d} users", d.sample->domain.view(), d.count);
    send_to(conn, "{} domains found", domains.size());
}
