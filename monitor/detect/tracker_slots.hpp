// Helpers shared by the trackers: ASCII case-insensitive comparison of
// user@host keys.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

/// True when a and b are equal ignoring ASCII case.
inline bool same_key(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}
