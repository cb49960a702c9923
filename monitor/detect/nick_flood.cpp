// The nick-flood tracker: a count of nick changes per user@host that loses
// one for every 10 seconds between that client's own changes. Other
// clients' changes never touch it.
#include <algorithm>
#include <tuple>
#include <vector>

#include "monitor/detect/actions.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"

namespace {
// This is a strict bound: a slot quiet for exactly 299 seconds still decays, one quiet for 300 is
// freed whatever its count.
constexpr std::time_t NICK_FLOOD_IDLE = 299;  // a slot quiet for longer is freed
constexpr std::time_t DECAY_STEP = 10;        // seconds per count lost
constexpr int NICK_FLOOD_LIMIT = 4;

/// The slot's count at `now`, decayed since its latest change; 0 once it
/// has run out (or the slot is idle past its window).
std::int32_t decayed_count(const nick_flood_slot& slot, std::time_t now) {
    const std::time_t elapsed = now - slot.last_seen;
    if (elapsed > NICK_FLOOD_IDLE) return 0;
    const std::time_t q = elapsed / DECAY_STEP;
    return q >= slot.count ? 0 : slot.count - static_cast<std::int32_t>(q);
}
}  // namespace

void track_nick_change(std::string_view user_arg, std::string_view host_arg,
                       std::string_view new_nick_arg) {
    const std::time_t now = state().now;
    const std::string user = bounded(user_arg, CLIENT_USER_LEN);
    const std::string host = bounded(host_arg, CLIENT_HOST_LEN);
    const std::string new_nick = bounded(new_nick_arg, CLIENT_NICK_LEN);
    const std::string key = user_host_key(user, host);
    auto& slots = detection().nick_floods;
    slots.expire([now](const nick_flood_slot& s) { return now - s.last_seen > NICK_FLOOD_IDLE; }, key);
    nick_flood_slot* slot = slots.find(key);
    if (!slot) {
        slots.add(key, nick_flood_slot{user, host, new_nick, 1, now, now, false});
        return;
    }
    if (const std::int32_t left = decayed_count(*slot, now); left == 0) {
        // Run out: this change begins a new count.
        *slot = nick_flood_slot{user, host, new_nick, 1, now, now, false};
    } else {
        slot->count = left + 1;
        slot->last_seen = now;
        slot->nick = new_nick;
    }
    slots.renewed(key);
    if (slot->count <= NICK_FLOOD_LIMIT || slot->reported) return;
    slot->reported = true;
    // The report's fields are copied: the action may run code that walks
    // the tracker again.
    const nick_flood_slot reported = *slot;
    const auto seconds = static_cast<long>(reported.last_seen - reported.first_seen);
    send_to_opers(nullptr, FLAG_WARN, "nick flood {}@{} ({}) {} in {} seconds ({})", reported.user, reported.host,
                  reported.nick, reported.count, seconds, time_stamp(reported.last_seen));
    handle_action(ACTION_NFLOOD, new_nick, reported.user, reported.host, std::nullopt, std::nullopt);
    log_message(LOG_MAIN, "nick flood {}@{} ({}) {} in {} seconds ({})", reported.user, reported.host,
                reported.nick, reported.count, seconds, date_stamp());
}

void report_nick_flooders(connection& conn) {
    const std::time_t now = state().now;
    std::vector<std::pair<nick_flood_slot, std::int32_t>> shown;
    detection().nick_floods.for_each([&](const nick_flood_slot& slot) {
        if (const std::int32_t count = decayed_count(slot, now); count > 1) shown.emplace_back(slot, count);
    });
    // The oldest counts first, as they began.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.first_seen, a.first.user, a.first.host) <
               std::tie(b.first.first_seen, b.first.user, b.first.host);
    });
    for (const auto& [slot, count] : shown)
        send_to(conn, "user: {}@{} ({}) {} in {}", slot.user, slot.host, slot.nick, count,
                static_cast<long>(slot.last_seen - slot.first_seen));
    if (shown.empty()) send_line(conn, "No nick flooders found");
}

void clear_nick_flood() { detection().nick_floods.clear(); }
