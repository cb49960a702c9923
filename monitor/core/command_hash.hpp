// The case-blind name hash shared by the command table and the server
// message handlers: both keep 256 buckets indexed by it.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::size_t COMMAND_HASH_BUCKETS = 256;

/// The bucket of `name`: the sum of its bytes with the ASCII lower-case bit
/// cleared, modulo 256.
std::size_t command_hash(std::string_view name);

/// True when `a` and `b` are equal ignoring ASCII case.
bool ascii_iequals(std::string_view a, std::string_view b);

/// True when `text` begins with `prefix`, ignoring ASCII case.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);
