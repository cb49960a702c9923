// The flood and abuse trackers: small tables of slots keyed by user and
// host, each with its own time window, fed one server notice at a time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/connection.hpp"
#include "monitor/detect/detect_state.hpp"

/// Counts a connect rejection; `text` begins with the client as
/// nick[user@host] or nick(user@host), optionally followed by its address.
/// More than three within 20 seconds of the first take the action cflood.
void track_rejection(std::string_view text, std::string_view reason);

/// Counts a LINKS request; the fourth with at most 240 seconds between
/// consecutive ones takes the action link.
void track_links(std::string_view nick, std::string_view user, std::string_view host);

/// Counts an attempt to join a juped channel; the third with at most 60
/// seconds between consecutive ones takes the action jupe.
void track_jupe_join(std::string_view nick, std::string_view user, std::string_view host,
                     std::string_view channel);

/// Counts a nick change in a count that decays by one per 10 seconds since
/// that client's own latest change; more than four are reported once and
/// take the action nflood on the client the notice names.
void track_nick_change(std::string_view user, std::string_view host, std::string_view new_nick);

/// Counts an unauthorised connection of user@host.
void count_failure(std::string_view user, std::string_view host);

/// The failure records, the most recently counted first.
std::vector<FailureRecord> failures_by_recency();

/// `.nflood`: the clients whose decayed nick-change count is above 1.
void report_nick_flooders(connection& conn);

/// `.failures`: the user@hosts with at least `min` failures, most first.
void report_failures(connection& conn, int min);

/// The minimum of `.failures` when none is given.
inline constexpr int DEFAULT_MIN_FAILURES = 7;

/// Frees every nick-flood slot.
void clear_nick_flood();

/// Empties the failures list.
void clear_failures();

/// Frees every slot of the rejection, link-looking and jupe-join trackers
/// and the reconnect-clone table.
void clear_trackers();
