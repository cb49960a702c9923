// Host, virtual-host and reconnect clones, the periodic user@domain check
// and the `.clones` report.
#include "monitor/detect/clones.hpp"

#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_map>

#include "monitor/detect/actions.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/clients/table_walk.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/field_widths.hpp"

namespace {

constexpr std::time_t REPORT_PAUSE = 9;      // no new report this soon after one
constexpr std::size_t BURST_TIMES_MAX = 50;
constexpr int BURST_STEP = 15;               // seconds per connection of a burst

/// Local hour, minute and second of `when` as "HH:MM:SS".
std::string clock_text(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return fmt::format("{:02d}:{:02d}:{:02d}", local.tm_hour, local.tm_min, local.tm_sec);
}

/// A clone report line: to the `w` opers and the channel, and the main log.
void report_line(std::string_view line) {
    report_line_to_opers(FLAG_WARN, line);
    log_text(LOG_MAIN, line);
}

/// Prints the listing line of the k-th new clone: the first is held until
/// the second shows there is a group, the fifth ends the listing.
void list_clone(int k, const std::string& line, std::string& held) {
    // `held` belongs to the caller and must outlive the whole listing, because the line stored at
    // k = 1 is printed only at k = 2. A group that never gets to 2 leaves no detail line.
    switch (k) {
    case 1: held = line; break;
    case 2:
        report_line(held);
        report_line(line);
        break;
    case 3:
    case 4: report_line(line); break;
    case 5:
        // The fifth line goes to the opers in full while the main log gets "[etc.]" in its place.
        // From k = 6 on nothing is printed, but the callers keep marking the records as reported.
        send_line_to_opers(nullptr, FLAG_WARN, line);
        log_text(LOG_MAIN, "  [etc.]");
        break;
    default: break;
    }
}

/// New and already-reported clients of one group inside the window.
struct clone_counts {
    // `earliest_fresh` means something only when `fresh` is above 0, and `latest_report` stays 0
    // when no reported client is in the window.
    int fresh = 0;
    int old = 0;
    std::time_t earliest_fresh = 0;
    std::time_t latest_report = 0;
};

/// Counts the records of `chain` that `in_group` selects and that connected
/// within the window.
template <class Pred>
clone_counts count_clones(const std::vector<UserEntry*>& chain, std::time_t now, Pred in_group) {
    clone_counts c;
    for (const UserEntry* e : chain) {
        if (!in_group(*e) || now - e->connect_time > CLONE_WINDOW) continue;
        if (e->clone_reported == 0) {
            // The test for the first fresh record is needed because `earliest_fresh` starts at 0,
            // and no real connect time would be smaller.
            if (c.fresh == 0 || e->connect_time < c.earliest_fresh) c.earliest_fresh = e->connect_time;
            ++c.fresh;
        } else {
            ++c.old;
            c.latest_report = std::max<std::time_t>(c.latest_report, e->clone_reported);
        }
    }
    return c;
}

/// True when the counts call for a report now.
bool report_due(const clone_counts& c, std::time_t now) {
    // A group with nothing reported yet needs three fresh clients. Once a reported one is in the
    // window, the pause alone decides: after a report at 1000, a check at 1009 stays silent and
    // one at 1010 reports.
    if (c.old == 0 && c.fresh < CLONE_THRESHOLD) return false;
    return now - c.latest_report > REPORT_PAUSE;
}

/// Records connected within the window and not yet reported, TRACE clients
/// (connect time 0) excluded by the window.
bool unreported(const UserEntry& e, std::time_t now) {
    return now - e.connect_time <= CLONE_WINDOW && e.clone_reported == 0;
}

/// What the two connect-time clone reports share. Counts the clients of
/// `chain` that `in_group` selects inside the window and, when a report is
/// due, reports `header(counts)`; then hands each unreported member in chain
/// order to `member` (which counts it into k, acts on it and gives its
/// listing line), marks it reported and lists it.
template <class InGroup, class Header, class Member>
void report_clone_group(const std::vector<UserEntry*>& chain, std::time_t now, InGroup in_group, Header header,
                        Member member) {
    const clone_counts c = count_clones(chain, now, in_group);
    if (!report_due(c, now)) return;
    report_line(header(c));
    std::string held;
    int k = 0;
    for (UserEntry* e : chain) {
        if (!in_group(*e) || !unreported(*e, now)) continue;
        const std::string line = member(*e, k);
        e->clone_reported = now;
        list_clone(k, line, held);
    }
}

// Adapts check_clones to the callback signature of the event table; the argument is unused.
void check_clones_event(std::uintptr_t) { check_clones(); }

}  // namespace

void check_host_clones(std::string_view host) {
    const std::time_t now = state().now;
    std::vector<UserEntry*> chain;
    for_each_with_host(host, [&](UserEntry& e) { chain.push_back(&e); });
    auto header = [&](const clone_counts& c) {
        if (c.old == 0)
            return fmt::format("Possible clones from {} detected: {} connects in {} seconds", host, c.fresh,
                               static_cast<long>(now - c.earliest_fresh));
        return fmt::format("{} more possible clones ({} total) from {}:", c.fresh, c.fresh + c.old, host);
    };
    auto member = [&](UserEntry& e, int& k) {
        ++k;
        std::string line = fmt::format("  {} is {}@{} ({})", e.nick.view(), e.user.view(), e.host.view(),
                                       clock_text(e.connect_time));
        if (k == 2)
            handle_action(ACTION_CLONE, e.nick.view(), e.user.view(), e.host.view(), e.ip.view(),
                          std::nullopt);
        return line;
    };
    report_clone_group(chain, now, [&](const UserEntry& e) { return e.host.view() == host; }, header, member);
}

void check_ip_clones(std::string_view ip_class) {
    const std::time_t now = state().now;
    std::vector<UserEntry*> chain;
    for_each_with_ip_class(ip_class, [&](UserEntry& e) { chain.push_back(&e); });
    auto header = [&](const clone_counts& c) {
        if (c.old == 0)
            return fmt::format("Possible virtual host clones from {} detected: {} connects in {} seconds",
                               network_pattern(ip_class), c.fresh, static_cast<long>(now - c.earliest_fresh));
        return fmt::format("{} more possible virtual host clones ({} total) from {}:", c.fresh, c.fresh + c.old,
                           network_pattern(ip_class));
    };
    std::string first_user;
    bool listed_any = false;
    bool other_user = false;
    bool verified = false;
    auto member = [&](UserEntry& e, int& k) {
        const std::string_view user = e.user.view();
        if (!listed_any) first_user = user;
        listed_any = true;
        if (!ascii_iequals(user, first_user)) other_user = true;
        if (user.empty() || user.front() != '~') verified = true;
        // Different, ident-verified users on one network are more likely
        // separate people: they stop the count.
        const bool advanced = !(other_user && verified);
        if (advanced) ++k;
        std::string line = fmt::format("  {} is {}@{} [{}] ({})", e.nick.view(), user, e.host.view(), e.ip.view(),
                                       clock_text(e.connect_time));
        if (advanced && k >= CLONE_THRESHOLD)
            handle_action(ACTION_VCLONE, e.nick.view(), user, e.ip.view(), e.ip.view(), std::nullopt);
        return line;
    };
    report_clone_group(chain, now, [&](const UserEntry& e) { return e.ip_class.view() == ip_class; }, header,
                       member);
}

void check_reconnect_clones(std::string_view host_arg, std::string_view ip) {
    const std::time_t now = state().now;
    const std::string host = bounded(host_arg, CLIENT_HOST_LEN);
    auto& slots = detection().reconnects;
    if (reconnect_slot* slot = slots.find(host)) {
        if (now - slot->first_seen > RECONNECT_WINDOW) {
            // Past its window: this connect begins a new one.
            *slot = reconnect_slot{host, bounded(ip, KEPT_IP_LEN), 1, now};
            slots.renewed(host);
            return;
        }
        if (++slot->count > RECONNECT_LIMIT) {
            const std::string slot_ip = slot->ip;
            slots.erase(host);
            handle_action(ACTION_RCLONE, std::string_view(), std::string_view(), host,
                          slot_ip.empty() ? opt_text() : opt_text(slot_ip), std::nullopt);
        }
        return;
    }
    // A new host: the slots past the window go first.
    slots.expire([now](const reconnect_slot& s) { return now - s.first_seen > RECONNECT_WINDOW; });
    slots.add(host, reconnect_slot{host, bounded(ip, KEPT_IP_LEN), 1, now});
}

void check_clones() {
    if (!state().link.opered) return;
    const std::time_t now = state().now;
    auto& listed = detection().listed_clone_groups;
    // Only the groups still large enough are remembered.
    std::unordered_map<std::string, listed_clone_group> still;
    int left_out = 0;
    for_each_chain(DOMAIN_TABLE, [&](const std::vector<UserEntry*>& chain) {
        // Each group is reported at its first record in chain order.
        const auto groups = group_in_order(chain, [](const UserEntry& e) {
            return joined_key(e.user.view(), e.domain.view());
        });
        for (const auto& g : groups) {
            if (g.members.size() < static_cast<std::size_t>(DOMAIN_GROUP_MIN)) continue;
            const UserEntry& r = *g.members.front();
            std::string key = user_host_key(r.user.view(), r.domain.view());
            // A group listed before comes again once it has grown, or
            // after a while: a standing group must not drown new reports.
            if (const auto it = listed.find(key); it != listed.end() && g.members.size() <= it->second.size &&
                                                  now - it->second.listed < CLONE_RELIST_AFTER) {
                ++left_out;
                still.emplace(std::move(key), it->second);
                continue;
            }
            const std::string_view host = r.host.view();
            const std::string_view domain = r.domain.view();
            const bool host_under_domain = host.size() > domain.size() && host.substr(0, domain.size()) == domain;
            send_to_opers(nullptr, FLAG_WARN, "clones> {:2d} connections -- {}@{}{} {{{}}}", g.members.size(),
                          r.user.view(), host_under_domain ? domain : "*", host_under_domain ? "*" : domain,
                          r.class_name.view());
            still.emplace(std::move(key), listed_clone_group{g.members.size(), now});
        }
    });
    listed = std::move(still);
    if (left_out > 0)
        send_to_opers(nullptr, FLAG_WARN, "clones> {} groups listed before and not grown left out", left_out);
}

void report_clonebots(connection& conn) {
    bool reported = false;
    for_each_chain(HOST_TABLE, [&](const std::vector<UserEntry*>& chain) {
        const auto groups = group_in_order(chain, [](const UserEntry& e) { return e.host.view(); });
        for (const auto& g : groups) {
            std::vector<std::time_t> times;  // newest first
            for (const UserEntry* e : g.members) {
                if (times.size() == BURST_TIMES_MAX) break;
                times.push_back(e->connect_time);
            }
            const auto n = static_cast<int>(times.size());
            if (n < CLONE_THRESHOLD) continue;
            bool found = false;
            // Tries the largest burst first and stops at the first that fits. With four times it
            // looks for 4 connects in 60 seconds, then for 3 in 45 at either of two positions.
            for (int k = n - 1; k >= 2 && !found; --k) {
                const std::time_t window = static_cast<std::time_t>(k + 1) * BURST_STEP;
                for (int at = 0; at <= n - k - 1; ++at) {
                    const auto first = static_cast<std::size_t>(at);
                    const auto last = static_cast<std::size_t>(at + k);
                    // The times run from newest to oldest, so the difference is the length of the
                    // burst. A zero time at the old end makes the difference far larger than any
                    // window.
                    if (times[first] == 0 || times[first] - times[last] > window) continue;
                    // The heading waits for the first hit, and the same flag selects the closing
                    // message when there is none.
                    if (!reported) send_line(conn, "Possible clonebots from the following hosts:");
                    reported = true;
                    send_to(conn, "  {:2d} connections in {:3d} seconds ({:2d} total) from {}", k + 1,
                            static_cast<long>(times[first] - times[last]), n, g.members.front()->host.view());
                    found = true;
                    break;
                }
            }
        }
    });
    if (!reported) send_line(conn, "No potential clonebots found.");
}

void init_clone_checks() {
    clear_reconnect_clones();
    detection().listed_clone_groups.clear();
    add_event("check_clones", check_clones_event, 0, CHECK_CLONES_INTERVAL);
}

void clear_reconnect_clones() { detection().reconnects.clear(); }
