// Comparison of names, hosts and user@host keys ignoring ASCII case, as
// the server compares them.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

/// True when a and b are equal ignoring ASCII case.
inline bool same_text(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

/// True when `text` begins with `prefix` ignoring ASCII case.
inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_text(text.substr(0, prefix.size()), prefix);
}
