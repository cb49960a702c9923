// Counting repeated requests per user@host.
#include "monitor/detect/repeat_tracker.hpp"

#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/field_widths.hpp"

void track_repeat(repeat_index& slots, const repeat_rule& rule, std::string_view nick,
                  std::string_view user, std::string_view host, opt_text extra) {
    const std::time_t now = state().now;
    const std::string key_user = bounded(user, CLIENT_USER_LEN);
    const std::string key_host = bounded(host, CLIENT_HOST_LEN);
    const std::string key = user_host_key(key_user, key_host);
    // Every other slot whose window has passed is freed.
    slots.expire([&](const repeat_slot& s) { return s.last_seen + rule.window < now; }, key);
    repeat_slot* slot = slots.find(key);
    if (!slot) {
        slots.add(key, repeat_slot{key_user, key_host, 1, now});
        return;
    }
    // The expiry above spares this key, so its own slot may be stale: the count then restarts and
    // this request becomes 1. With a window of 60, a gap of 60 seconds still counts on, 61
    // restarts.
    if (slot->last_seen + rule.window < now) slot->count = 0;
    if (++slot->count > rule.limit) {
        // Freed before the action runs, which therefore gets the local copies; the next request
        // begins a new slot at 1.
        slots.erase(key);
        handle_action(rule.action, nick, key_user, key_host, std::nullopt, extra);
    } else {
        slot->last_seen = now;
        slots.renewed(key);
    }
}
