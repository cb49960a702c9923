// How long a client's nickname may be where the monitor keeps one. Hybrid 8
// servers allow up to 30 characters; the monitor's own N: nick keeps its
// shorter limit.
#pragma once

#include <cstddef>

/// Longest nickname kept for a client, a chat peer or a tracker slot.
inline constexpr std::size_t CLIENT_NICK_LEN = 30;

/// Longest nick of the monitor itself (N:, and every alternate it tries).
inline constexpr std::size_t OWN_NICK_LEN = 9;

/// Longest client id a server gives (hybrid 8: the 3 characters of its
/// server id and 6 of its own).
inline constexpr std::size_t CLIENT_UID_LEN = 9;
