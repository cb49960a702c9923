// The walk shared by the link-looking and jupe-join trackers: a slot per
// user@host counts requests while each follows the previous within the
// window, and fires (and is freed) above the limit.
#pragma once

#include "monitor/detect/actions.hpp"
#include "monitor/detect/detect_state.hpp"

/// Window, limit and action of one repeat tracker.
struct repeat_rule {
    std::time_t window;  // most seconds between consecutive requests
    int limit;           // the action fires when the count is above it
    int action;
};

/// Counts one request of user@host in `slots` under `rule`.
void track_repeat(repeat_index& slots, const repeat_rule& rule, std::string_view nick,
                  std::string_view user, std::string_view host, opt_text extra);
