// The nick-flood tracker: a count of nick changes per user@host that loses
// one for every 10 seconds since the client's latest change.
#include "monitor/detect/actions.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/core/log.hpp"
#include "monitor/irc/nick_length.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"

namespace {
// This is a strict bound: a slot quiet for exactly 299 seconds still decays, one quiet for 300 is
// freed whatever its count.
constexpr std::time_t NICK_FLOOD_IDLE = 299;  // a slot quiet for longer is freed
constexpr std::time_t DECAY_STEP = 10;        // seconds per count lost
constexpr int NICK_FLOOD_LIMIT = 4;

/// Applies the decay to a live slot; false when that frees it.
bool decay(nick_flood_slot& slot, std::time_t now) {
    // The time is measured from the slot's own last change, so the caller must run the decay
    // before it moves last_seen to now.
    const std::time_t elapsed = now - slot.last_seen;
    if (elapsed > NICK_FLOOD_IDLE) {
        slot = nick_flood_slot{};
        return false;
    }
    const std::time_t q = elapsed / DECAY_STEP;
    // Freeing at equality keeps the count of a live slot at 1 or more. With a count of 2, 19
    // seconds take one off and leave 1, while 20 seconds free the slot. It also keeps the
    // narrowing cast below in range, since q is then smaller than a 32-bit count.
    if (q >= slot.count) {
        slot = nick_flood_slot{};
        return false;
    }
    slot.count -= static_cast<std::int32_t>(q);
    return true;
}
}  // namespace

void track_nick_change(std::string_view user_arg, std::string_view host_arg,
                       std::string_view new_nick_arg) {
    const std::time_t now = state().now;
    const std::string user = bounded(user_arg, 12);
    const std::string host = bounded(host_arg, 79);
    const std::string new_nick = bounded(new_nick_arg, CLIENT_NICK_LEN);
    nick_flood_slot* free_slot = nullptr;
    bool hit = false;
    // The walk does not stop at a match, because it also decays the other slots. An empty user
    // marks a free slot, and the first one found is remembered in case the client has none.
    for (auto& slot : detection().nick_floods) {
        if (slot.user.empty()) {
            if (!free_slot) free_slot = &slot;
            continue;
        }
        // A slot freed here is not taken as free_slot in this walk; it can be reused from the next
        // call on.
        if (!decay(slot, now)) continue;
        if (ascii_iequals(slot.user, user) && ascii_iequals(slot.host, host)) {
            slot.last_seen = now;
            slot.nick = new_nick;
            ++slot.count;
            hit = true;
        }
        // Only a hit raises a count, so the slot that gets here is the one just updated. Five
        // quick changes give 1 at creation and then 2, 3, 4, 5, and the fifth reports. The flag
        // stays set until the slot is freed, and it is set before the action so that a nested walk
        // does not report the slot again.
        if (slot.count > NICK_FLOOD_LIMIT && !slot.reported) {
            slot.reported = true;
            const auto seconds = static_cast<long>(slot.last_seen - slot.first_seen);
            send_to_opers(nullptr, FLAG_WARN, "nick flood {}@{} ({}) {} in {} seconds ({})", slot.user,
                          slot.host, slot.nick, slot.count, seconds, time_stamp(slot.last_seen));
            // The report's fields are copied: the action may run code that
            // walks the tracker again.
            const nick_flood_slot reported = slot;
            handle_action(ACTION_NFLOOD, new_nick, reported.user, reported.host, std::nullopt,
                          std::nullopt);
            log_message(LOG_MAIN, "nick flood {}@{} ({}) {} in {} seconds ({})", reported.user,
                        reported.host, reported.nick, reported.count, seconds, date_stamp());
        }
    }
    // With no free slot the change is dropped uncounted.
    if (!hit && free_slot) *free_slot = nick_flood_slot{user, host, new_nick, 1, now, now, false};
}

void report_nick_flooders(connection& conn) {
    const std::time_t now = state().now;
    bool printed = false;
    for (auto& slot : detection().nick_floods) {
        // The report decays the table itself, so listing can free slots as well.
        if (slot.user.empty() || !decay(slot, now)) continue;
        if (slot.count > 1) {
            send_to(conn, "user: {}@{} ({}) {} in {}", slot.user, slot.host, slot.nick, slot.count,
                    static_cast<long>(slot.last_seen - slot.first_seen));
            printed = true;
        }
    }
    if (!printed) send_line(conn, "No nick flooders found");
}

// This also drops the reported flags, so a client can be reported anew.
void clear_nick_flood() { detection().nick_floods.fill(nick_flood_slot{}); }
