// Random-nick scoring: a heuristic sum of fixed weights that grows with the
// traits of machine-made nicknames (consonant runs, mixed case, digits,
// unbalanced brackets), and the `.seedrand` report of the clients whose
// nick scores at least a threshold.
#pragma once

#include <string_view>

#include "monitor/core/connection.hpp"

/// Threshold of `.seedrand` when none is given.
inline constexpr int SEEDRAND_THRESHOLD = 2500;
/// Most clients one report keeps.
inline constexpr std::size_t SEEDRAND_MAX = 3000;

/// The score of `nick`: 0 for nicks of three characters or fewer and for
/// nicks with a character outside the nick alphabet; may be negative.
int score_nick(std::string_view nick);

/// `.seedrand`: the clients whose nick matches `mask` (wildcards) and scores
/// at least `threshold`, highest first.
void report_random_nicks(connection& conn, std::string_view mask, int threshold);
