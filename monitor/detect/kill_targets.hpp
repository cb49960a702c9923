// Choosing the clients of a mass kill: every client in the tables that a
// pattern selects, never the monitor itself nor a client the tables know
// as an IRC operator, and nobody at all when more than a few match.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct connection;
struct UserEntry;

/// Most clients one mass kill removes; with more it kills nobody.
inline constexpr std::size_t KILL_TARGETS_MAX = 10;

/// One client to kill.
struct kill_target {
    std::string nick;
    std::string userhost;  // user@host
};

struct kill_selection {
    std::vector<kill_target> targets;  // domaintable order; empty when refused
    std::size_t matched = 0;           // selected clients, the monitor and opers left out
    bool refused = false;              // matched is above KILL_TARGETS_MAX
};

/// The clients `selects` accepts, in domaintable order, without the monitor
/// and the IRC operators.
kill_selection select_kill_targets(const std::function<bool(const UserEntry&)>& selects);

/// When the selection was refused, tells the speaker "Not killing: <mask>
/// matches <n> clients" and returns true.
bool refuse_mass_kill(connection& speaker, const kill_selection& selection, std::string_view mask);
