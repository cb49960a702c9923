// The three mask matchers. Results follow string comparison: 0 is a match.
#include "monitor/irc/match.hpp"

#include "monitor/irc/address.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace {

/// RFC 1459 case mapping: letters, and []\^ against {}|~.
char rfc_fold(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    switch (c) {
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case '^': return '~';
    default: return c;
    }
}

/// C library case folding, for the host-mask matchers.
char c_fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

constexpr int WILD_MATCH_STEPS = 512;

/// Skips a star run on one side of `match_both`; returns the new position.
std::size_t skip_stars(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == '*' || (s[i] == '?' && i + 1 < s.size() && s[i + 1] == '*')))
        ++i;
    return i;
}

/// Results of `match_both_from` already known, by position pair; the walk
/// would otherwise retry the same pairs exponentially often.
struct both_memo {
    std::size_t width;
    std::vector<signed char> known;  // -1 unknown, else the result
    signed char& at(std::size_t i, std::size_t j) { return known[i * width + j]; }
};

int match_both_from(std::string_view a, std::size_t i, std::string_view b, std::size_t j, both_memo& memo);

int match_both_walk(std::string_view a, std::size_t i, std::string_view b, std::size_t j, both_memo& memo) {
    while (i < a.size() && j < b.size()) {
        if (a[i] == '*') {
            i = skip_stars(a, i);
            if (i >= a.size()) return 0;
            for (; j < b.size(); ++j)
                if (match_both_from(a, i, b, j, memo) == 0) return 0;
            return 1;
        }
        if (b[j] == '*') {
            j = skip_stars(b, j);
            if (j >= b.size()) return 0;
            for (; i < a.size(); ++i)
                if (match_both_from(a, i, b, j, memo) == 0) return 0;
            return 1;
        }
        if (a[i] != '?' && b[j] != '?' && c_fold(a[i]) != c_fold(b[j])) return 1;
        ++i;
        ++j;
    }
    if (i >= a.size()) {
        if (j >= b.size()) return 0;
        // Only stars left on b take the empty rest of a.
        return skip_stars(b, j) >= b.size() && b[j] == '*' ? 0 : 1;
    }
    // b ended first: a's rest must be stars only.
    return skip_stars(a, i) >= a.size() && a[i] == '*' ? 0 : 1;
}

int match_both_from(std::string_view a, std::size_t i, std::string_view b, std::size_t j, both_memo& memo) {
    signed char& known = memo.at(i, j);
    if (known < 0) known = static_cast<signed char>(match_both_walk(a, i, b, j, memo));
    return known;
}

/// The mask with every star run (and a '?' directly before a further star
/// inside it) reduced to one star: such a run matches what one star does.
std::string collapse_star_runs(std::string_view mask) {
    std::string out;
    std::size_t m = 0;
    while (m < mask.size()) {
        if (mask[m] != '*') {
            out += mask[m++];
            continue;
        }
        m = skip_stars(mask, m);
        out += '*';
    }
    return out;
}

}  // namespace

int wild_match(std::string_view mask, std::string_view text) {
    if (mask.empty()) return 1;
    std::size_t m = 0, t = 0;
    std::size_t star_m = std::string_view::npos, star_t = 0;
    int steps = 0;
    while (t < text.size() || m < mask.size()) {
        if (++steps > WILD_MATCH_STEPS) return 1;
        if (m < mask.size()) {
            const char c = mask[m];
            if (c == '*') {
                while (m < mask.size() && mask[m] == '*') ++m;
                if (m == mask.size()) return 0;  // a final star takes the rest
                star_m = m;
                star_t = t;
                continue;
            }
            if (t < text.size()) {
                if (c == '?') {
                    ++m;
                    ++t;
                    continue;
                }
                char literal = c;
                std::size_t width = 1;
                if (c == '\\' && m + 1 < mask.size() && (mask[m + 1] == '*' || mask[m + 1] == '?')) {
                    literal = mask[m + 1];
                    width = 2;
                }
                if (rfc_fold(literal) == rfc_fold(text[t])) {
                    m += width;
                    ++t;
                    continue;
                }
            }
        }
        // Mismatch: let the last star take one more character.
        if (star_m == std::string_view::npos || star_t >= text.size()) return 1;
        m = star_m;
        t = ++star_t;
    }
    return 0;
}

std::string rfc1459_folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = rfc_fold(c);
    return out;
}

int match(std::string_view mask_text, std::string_view name) {
    // Servers give address blocks as address/bits; those match addresses of
    // their family by prefix. Any other name is compared with the mask as text below.
    if (const auto by_prefix = cidr_match(mask_text, name)) return *by_prefix;
    // One address has many writings: the server shows ::1 as 0::1.
    if (mask_text.find(':') != std::string_view::npos && same_ip(mask_text, name)) return 0;
    // With star runs collapsed, the last star is the only backtracking point
    // needed; this gives the results of trying every position after every
    // star, in time proportional to mask times name.
    const std::string mask = collapse_star_runs(mask_text);
    std::size_t m = 0, n = 0;
    std::size_t star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = ++m;
            star_n = n;
            if (m == mask.size()) return 0;
            continue;
        }
        if (m < mask.size() && (mask[m] == '?' || c_fold(mask[m]) == c_fold(name[n]))) {
            ++m;
            ++n;
            continue;
        }
        if (star == std::string::npos) return 1;
        m = star;
        n = ++star_n;
    }
    // The name has ended: only a final star may be left of the mask.
    if (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size() ? 0 : 1;
}

int match_both(std::string_view a, std::string_view b) {
    both_memo memo{b.size() + 1, std::vector<signed char>((a.size() + 1) * (b.size() + 1), -1)};
    return match_both_from(a, 0, b, 0, memo);
}
