// The case-blind name hash shared by the command table and the server
// message handlers: both keep 256 buckets indexed by it. Names compare
// with the ASCII comparison of ascii_case.hpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "monitor/core/ascii_case.hpp"

inline constexpr std::size_t COMMAND_HASH_BUCKETS = 256;

/// The bucket of `name`: the sum of its bytes with the ASCII lower-case bit
/// cleared, modulo 256.
std::size_t command_hash(std::string_view name);
