/*
 * Compares, folds and splits text by fixed byte rules that do not follow the current locale, and
 * joins file paths. The splitter keeps its position between calls, so two texts cannot be split in
 * turns.
 */
#include "converter/text.hpp"

#include <cstring>

namespace {

inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The splitter's position; the program has exactly one, as strtok does.
char* split_state = nullptr;

}  // namespace

// Bytes compare as unsigned, and a prefix sorts first: "abc" against "ABCD" gives -1.
int irc_stricmp(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = fold(static_cast<unsigned char>(a[i]));
        unsigned char cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() > b.size() ? 1 : -1;
}

std::string irc_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return out;
}

// Runs of delimiters count as one, so "a,,b" gives "a", "b", then nullptr. The text must be
// writable and outlive the calls that continue it.
char* split_field(char* text, const char* delimiters) {
    char* p = text ? text : split_state;
    if (!p) return nullptr;
    p += std::strspn(p, delimiters);
    if (*p == '\0') {
        split_state = nullptr;
        return nullptr;
    }
    char* end = p + std::strcspn(p, delimiters);
    if (*end != '\0') {
        *end = '\0';
        split_state = end + 1;
    } else {
        split_state = end;
    }
    return p;
}

std::string source_path(std::string_view dir, std::string_view file) {
    std::string path;
    path.reserve(dir.size() + 1 + file.size());
    path.append(dir).append("/").append(file);
    // An over-long path is cut to 1023 characters without an error, leaving room for a terminator.
    if (path.size() > PATH_BUFFER_SIZE - 1) path.resize(PATH_BUFFER_SIZE - 1);
    return path;
}
