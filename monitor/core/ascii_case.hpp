// The monitor's one comparison of names, hosts, user@host keys and command
// words ignoring ASCII case, as the server compares them. Bytes outside
// A-Z compare as they are, whatever the locale.
#pragma once

#include <cstddef>
#include <string_view>

/// `c` folded to ASCII lower case; other bytes unchanged.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// True when `a` and `b` are equal ignoring ASCII case.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

/// True when `text` begins with `prefix`, ignoring ASCII case.
constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}
