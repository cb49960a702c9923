// Clone detection: bursts of connections from one host or one class-C
// network, hosts that keep reconnecting, large groups of one user name in
// one domain, and the `.clones` burst report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "monitor/core/connection.hpp"

/// Three or more new connections from `host` within 30 seconds: reports
/// them and takes the action clone on the second newest.
void check_host_clones(std::string_view host);

/// The same for one class-C network, counting only clients that look like
/// one person; takes the action vclone from the third listed on.
void check_ip_clones(std::string_view ip_class);

/// More than five connects from `host` within 15 seconds of its first take
/// the action rclone.
void check_reconnect_clones(std::string_view host, std::string_view ip);

/// The periodic check: groups of six or more current clients with one user
/// name in one domain are reported; a group listed before only once it has
/// grown or ten minutes later, with a count of the groups left out. Acts
/// only while the monitor is an operator.
void check_clones();

/// `.clones`: for every host with three or more clients, its tightest
/// burst of connections.
void report_clonebots(connection& conn);

/// Empties the reconnect table and puts the "check_clones" event (every 60
/// seconds) into the event table.
void init_clone_checks();

/// Empties the reconnect table.
void clear_reconnect_clones();
