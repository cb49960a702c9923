// The monitor's road from a server line to the detectors, set up for a
// benchmark: empty registries and tables, the message handlers and the
// notice analysis, linked and opered on a server of the given kind.
#pragma once

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/notices/server_notices.hpp"

inline void start_notice_pipeline(const server_kind& kind) {
    clear_registries();
    init_user_tables();
    detection() = detection_state{};
    init_message_handlers();
    init_detection();
    state().link.server_name = "irc.test";
    state().link.opered = true;
    state().server = kind;
}
