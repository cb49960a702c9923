// The numeric arguments of the generator commands.
#pragma once

#include <cstdint>
#include <cstdlib>

/// Parses a whole argument as a decimal count of at most 2^32 - 1.
inline bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}
