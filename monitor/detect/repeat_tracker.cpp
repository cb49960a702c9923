// Counting repeated requests per user@host.
#include "monitor/detect/repeat_tracker.hpp"

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/text_fields.hpp"

void track_repeat(std::span<repeat_slot> slots, const repeat_rule& rule, std::string_view nick,
                  std::string_view user, std::string_view host, opt_text extra) {
    const std::time_t now = state().now;
    const std::string key_user = bounded(user, 12);
    const std::string key_host = bounded(host, 79);
    repeat_slot* free_slot = nullptr;
    bool hit = false;
    for (auto& slot : slots) {
        if (slot.user.empty()) {
            if (!free_slot) free_slot = &slot;
            continue;
        }
        if (ascii_iequals(slot.user, key_user) && ascii_iequals(slot.host, key_host)) {
            hit = true;
            if (slot.last_seen + rule.window < now) slot.count = 0;
            if (++slot.count > rule.limit) {
                slot = repeat_slot{};
                handle_action(rule.action, nick, key_user, key_host, std::nullopt, extra);
            } else {
                slot.last_seen = now;
            }
        } else if (slot.last_seen + rule.window < now) {
            slot = repeat_slot{};
        }
    }
    if (!hit && free_slot) *free_slot = repeat_slot{key_user, key_host, 1, now};
}
