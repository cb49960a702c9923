// The nick score and the report of the highest-scoring clients.
#include "monitor/detect/random_nick.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "monitor/clients/table_walk.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/match.hpp"

namespace {

// The position of a character here is its index in the tally of score_nick. Upper and lower case
// have separate positions, so "Aa" counts as two distinct characters.
constexpr std::string_view ALLOWED =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890\\|^_-{[}]`";
constexpr std::string_view CONSONANTS = "bcdfghjklmnpqrstvwxyzBCDFGHJKLMNPQRSTVWXYZ";
constexpr std::string_view OPEN_BRACKETS = "{[";
constexpr std::string_view LOWER = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view DIGITS = "0123456789";
constexpr std::string_view CLOSE_BRACKETS = "}]";
// Each of these must also be in CONSONANTS, because score_nick tests for a hard consonant only
// inside its consonant branch.
constexpr std::string_view HARD_CONSONANTS = "bdgjkpqxzBDGJKPQXZ";
constexpr std::string_view UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

static_assert(ALLOWED.size() == 72);

/// True when `c` is one of `set` (the end of the nick, NUL, never is).
bool in(std::string_view set, char c) { return c != '\0' && set.find(c) != std::string_view::npos; }

/// Nicks this short always score 0.
constexpr std::size_t SHORT_NICK = 3;

}  // namespace

// One pass counts character classes and scores neighbouring pairs, then fixed weights are added
// for the nick as a whole. "xkzq" gets 800 for each of xk, kz and zq, 400 for the q without a u,
// 1000 for being all consonants and 550 for having any: 4350.
int score_nick(std::string_view nick) {
    const std::size_t len = nick.size();
    if (len <= SHORT_NICK) return 0;
    std::array<int, ALLOWED.size()> seen{};
    int score = 0;
    int distinct = 0, consonants = 0, open = 0, digits = 0, close = 0, upper = 0, hyphens = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = nick[i];
        // NUL stands for "no next character": it belongs to no set, so the last character forms no
        // pair, but a final q still counts as one without a u.
        const char n = i + 1 < len ? nick[i + 1] : '\0';
        const std::size_t slot = c == '\0' ? std::string_view::npos : ALLOWED.find(c);
        // One foreign character discards whatever has been scored so far.
        if (slot == std::string_view::npos) return 0;
        if (seen[slot]++ == 0) ++distinct;
        if (in(CONSONANTS, c)) {
            ++consonants;
            // A hard consonant against another consonant: a lower-case one
            // before a capital is the milder case.
            if (in(CONSONANTS, n) && in(HARD_CONSONANTS, c) && c != n)
                score += in(LOWER, c) && in(UPPER, n) ? 400 : 800;
        }
        if (in(OPEN_BRACKETS, c)) ++open;
        if (in(DIGITS, c)) ++digits;
        if (in(CLOSE_BRACKETS, c)) ++close;
        if (in(UPPER, c)) ++upper;
        if (c == '-') ++hyphens;
        if ((c == 'Q' || c == 'q') && n != 'u' && n != 'U') score += 400;
    }
    const int length = static_cast<int>(len);
    if (nick.find("DCC") != std::string_view::npos) score -= 1300;
    // At most half the characters are distinct, as in "abab" with 2 of 4. This and the DCC
    // deduction are what can make a score negative.
    if (2 * distinct <= length) score -= 750;
    if (consonants == length) score += 1000;
    if (upper + digits == length) score += 900;
    // The early return for short nicks matters here: at length 2 this would hold with no digits at
    // all. The weights overlap, so "ab12" gets 750 here, 600 for being half digits and 550 for its
    // consonant, 1900 in all.
    if (digits >= length - 2) score += 750;
    if (hyphens > 0 && digits > 1) score += 700;
    if (upper > 0) score += 600;
    if (2 * digits >= length) score += 600;
    if (consonants > 0) score += 550;
    // Only the totals are compared, so "{]" and "]a[" both count as balanced.
    if (open != close) score += 500;
    return score;
}

void report_random_nicks(connection& conn, std::string_view mask, int threshold) {
    send_to(conn, "Searching {}.  Threshold is {}", mask, threshold);
    struct scored {
        int score;
        // This points into the client table, so the entries must stay in place until the lines are
        // printed.
        const UserEntry* client;
    };
    std::vector<scored> kept;
    for_each_chain(USER_TABLE, [&](const std::vector<UserEntry*>& chain) {
        for (const UserEntry* e : chain) {
            // This leaves only the current chain; later chains return here at once. The cap
            // therefore keeps the first matches found, not the highest scores.
            if (kept.size() == SEEDRAND_MAX) return;
            // wild_match returns 0 for a match.
            if (wild_match(mask, e->nick.view()) != 0) continue;
            const int score = score_nick(e->nick.view());
            if (score >= threshold) kept.push_back({score, e});
        }
    });
    // Highest first; equal scores in the order they were found.
    std::stable_sort(kept.begin(), kept.end(), [](const scored& a, const scored& b) { return a.score > b.score; });
    for (const scored& s : kept)
        send_to(conn, "  {:4d} -- {} ({}@{}) [{}]", s.score, s.client->nick.view(), s.client->user.view(),
                s.client->host.view(), s.client->ip.view());
    if (kept.empty())
        send_to(conn, "No matches for {} found.", mask);
    else if (kept.size() == 1)
        send_to(conn, "1 match for {} found.", mask);
    else
        send_to(conn, "{} matches for {} found.", kept.size(), mask);
}
