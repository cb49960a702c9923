// Reports of the network's services: they see every server, so they can
// name clones spread over several servers and known drones. Every minute
// the monitor asks them; their NOTICE answers about clients of the
// monitored server are reported to the opers and acted on with the
// actions "sclone" and "drone". A nick proves nothing (anyone may take the
// services' nick while they are away): a report counts only from a client
// that the server places on the services server.
#pragma once

#include <cstdint>

#include "monitor/irc/msg_handlers.hpp"

/// How many clones per user@host make a multi-server clone report.
inline constexpr int SERVICES_CLONE_THRESHOLD = 4;
/// Detail lines reported after one header.
inline constexpr int SERVICES_DETAIL_LINES = 3;
/// Seconds between two queries.
inline constexpr int SERVICES_INTERVAL = 60;
/// Seconds for which the server's word on where a sender is still holds.
inline constexpr int SERVICES_TRUST_SECONDS = 60;

/// Start-up, after the server-notice analysis: puts `check_services` on the
/// NOTICE chain (so it runs before the analysis), adds the timed event
/// "check_services" and creates the actions sclone and drone.
void init_services_reports();

/// The timed event: while the monitor is an operator and a services
/// address is configured, asks the services for clones and for drones on
/// the monitored server.
void services_query_event(std::uintptr_t);

/// The NOTICE hook: a drone line, or a clone header or detail line, from a
/// client that the server places on the configured services server (asked
/// by WHOIS, the answer kept for SERVICES_TRUST_SECONDS; the lines wait for
/// it). A sender elsewhere is reported once to the opers with w, and its
/// lines are dropped; anything else is ignored.
void check_services(const irc_source& source, irc_args argv);
