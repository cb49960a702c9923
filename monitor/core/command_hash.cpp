// The shared command-name hash and the ASCII comparisons that go with it.
#include "monitor/core/command_hash.hpp"

namespace {

/// `c` folded to ASCII lower case; other bytes unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t command_hash(std::string_view name) {
    std::size_t sum = 0;
    for (unsigned char c : name) sum += c & 0xDFu;
    return sum % COMMAND_HASH_BUCKETS;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}
