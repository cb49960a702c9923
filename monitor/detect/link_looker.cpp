// The link-looking tracker: repeated LINKS requests map the network for an
// attack.
#include "monitor/detect/actions.hpp"
#include "monitor/detect/repeat_tracker.hpp"
#include "monitor/detect/trackers.hpp"

void track_links(std::string_view nick, std::string_view user, std::string_view host) {
    constexpr repeat_rule rule{240, 3, ACTION_LINK};
    track_repeat(detection().links, rule, nick, user, host, std::nullopt);
}
