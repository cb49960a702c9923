// The jupe-join tracker: a client that keeps trying to join a channel the
// server has closed.
#include "monitor/detect/actions.hpp"
#include "monitor/detect/repeat_tracker.hpp"
#include "monitor/detect/trackers.hpp"

void track_jupe_join(std::string_view nick, std::string_view user, std::string_view host,
                     std::string_view channel) {
    constexpr repeat_rule rule{60, 2, ACTION_JUPE};
    track_repeat(detection().jupes, rule, nick, user, host, channel);
}
