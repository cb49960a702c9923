// The monitor's own nick: every registration starts from the N: nick; when
// it is taken the monitor tries a few alternates with a growing random
// suffix and otherwise gives the registration up, to try again later with a
// longer wait. Registered under another nick, it watches the N: nick (the
// server's MONITOR list where offered, else ISON) and takes it back as soon
// as it is free.
#pragma once

#include <string>
#include <string_view>

#include "monitor/irc/msg_handlers.hpp"

/// NICKs one registration sends at the most.
inline constexpr int NICK_TRIES = 5;
/// Seconds between the checks of the N: nick while the monitor holds another.
inline constexpr int NICK_CHECK_INTERVAL = 30;
/// The longest wait before a reconnect after registrations that ran out of nicks.
inline constexpr int RECONNECT_DELAY_MAX = 600;

/// Starts the registration's nick: "NICK <N:>".
void register_nick();

/// 433. While registering: the next alternate, or, after NICK_TRIES, the
/// registration is given up (the link closes; the next attempt waits
/// longer). Registered: the N: nick is still taken and the nick stays.
void choose_alternate_nick();

/// After the welcome (own nick known, link welcomed): under another nick the
/// opers and the log are told, and the N: nick is watched.
void nick_welcomed();

/// 005: notes whether the server offers a MONITOR list.
void nick_isupport(irc_args argv);

/// 730, 731 (MONITOR), 303 (ISON) and 438 (nick change too fast): takes
/// the N: nick when they say it is free.
void nick_watch_reply(int numeric, irc_args argv);

/// The server confirmed a nick change of the monitor: on the N: nick again,
/// the watch ends.
void own_nick_changed();

/// The link is gone: the watch ends with it.
void nick_link_closed();

/// Seconds from a lost link to the next attempt: the link's reconnect
/// delay, doubled for every registration in a row that ran out of nicks
/// after the first, up to RECONNECT_DELAY_MAX.
int next_reconnect_delay();

/// The alternate of `nick` with `digits` random digits, cut to fit the own
/// nick length.
std::string alternate_nick(std::string_view nick, int digits);
