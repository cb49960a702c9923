// Clone detection: bursts of connections from one host or one class-C
// network, hosts that keep reconnecting, large groups of one user name in
// one domain, and the `.clones` burst report.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "monitor/core/connection.hpp"

/// Connects this close together count as one burst.
inline constexpr std::time_t CLONE_WINDOW = 30;
/// Clients in one burst, or on one host for `.clones`, that make clones.
inline constexpr int CLONE_THRESHOLD = 3;
/// Reconnect clones: more than RECONNECT_LIMIT connects of one host within
/// RECONNECT_WINDOW seconds of its first.
inline constexpr std::time_t RECONNECT_WINDOW = 15;
inline constexpr int RECONNECT_LIMIT = 5;
/// Current clients with one user name in one domain that the periodic
/// check reports.
inline constexpr int DOMAIN_GROUP_MIN = 6;
/// Seconds after which a listed group that has not grown is listed again.
inline constexpr std::time_t CLONE_RELIST_AFTER = 600;
/// Seconds between two runs of the periodic check.
inline constexpr int CHECK_CLONES_INTERVAL = 60;

/// CLONE_THRESHOLD or more new connections from `host` within
/// CLONE_WINDOW seconds: reports them and takes the action clone on the second
/// newest.
void check_host_clones(std::string_view host);

/// The same for one class-C network, counting only clients that look like
/// one person; takes the action vclone on each counted from the
/// CLONE_THRESHOLD-th on.
void check_ip_clones(std::string_view ip_class);

/// More than RECONNECT_LIMIT connects from `host` within RECONNECT_WINDOW
/// seconds of its first take the action rclone.
void check_reconnect_clones(std::string_view host, std::string_view ip);

/// The periodic check: groups of DOMAIN_GROUP_MIN or more current clients
/// with one user name in one domain are reported; a group listed before
/// only once it has grown or CLONE_RELIST_AFTER later, with a count of the
/// groups left out. Acts only while the monitor is an operator.
void check_clones();

/// `.clones`: for every host with CLONE_THRESHOLD or more clients, its
/// tightest burst of connections.
void report_clonebots(connection& conn);

/// Empties the reconnect table and puts the "check_clones" event (every
/// CHECK_CLONES_INTERVAL seconds) into the event table.
void init_clone_checks();

/// Empties the reconnect table.
void clear_reconnect_clones();
