// The one instance of the detection state.
#include "monitor/detect/detect_state.hpp"

#include "monitor/detect/trackers.hpp"

namespace {
detection_state instance;
}

detection_state& detection() { return instance; }

void clear_trackers() {
    auto& d = detection();
    d.rejections.fill(rejection_slot{});
    d.links.fill(repeat_slot{});
    d.jupes.fill(repeat_slot{});
    d.reconnects.fill(reconnect_slot{});
}
