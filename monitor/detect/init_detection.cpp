/*
 * Starts detection from empty tables and wires it up by storing plain functions in hooks that
 * other subsystems own.
 */
#include "monitor/detect/init_detection.hpp"

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/trackers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/notices/server_notices.hpp"

void init_detection() {
    clear_nick_flood();
    clear_trackers();
    init_actions();
    // Clearing the failures also restarts the counter that orders them.
    state().userlist_reloaded = clear_failures;
    reply_hooks().clear_nick_flood = clear_nick_flood;
    user_tables().checks = connect_checks{check_host_clones, check_ip_clones, check_reconnect_clones};
    register_notice_analysis();
}
