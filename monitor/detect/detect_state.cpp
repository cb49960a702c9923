// The one instance of the detection state.
#include "monitor/detect/detect_state.hpp"

#include "monitor/detect/trackers.hpp"

namespace {
detection_state instance;
}

detection_state& detection() { return instance; }

// Callers must pass user and host already cut to the slot's lengths, as track_rejection does, so
// that lookups and stored slots agree.
std::string user_host_key(std::string_view user, std::string_view host) {
    std::string key(user);
    key += '@';
    key += host;
    return key;
}

void clear_trackers() {
    auto& d = detection();
    d.rejections.clear();
    d.links.clear();
    d.jupes.clear();
    d.reconnects.clear();
}
