// The report and search commands: their rows, and the reading of their
// arguments before the report runs.
#include "monitor/commands/report_commands.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "monitor/clients/client_reports.hpp"
#include "monitor/clients/client_search.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/detect/random_nick.hpp"

namespace {

constexpr std::string_view THRESHOLD_USAGE = "Usage: {} [threshold]";
constexpr std::string_view LIST_USAGE = "Usage: {} [-r] <wildcarded/regex userhost>";
constexpr std::string_view ULIST_USAGE = "Usage: {} [-r] <wildcarded/regex username>";
constexpr std::string_view HLIST_USAGE = "Usage: {} [-r] <wildcarded/regex host>";
constexpr std::string_view VLIST_USAGE = "Usage: {} <wildcarded/regexp ip>";
constexpr std::string_view NFIND_USAGE = "Usage: {} [-r] <wildcarded/regexp nick>";
constexpr std::string_view GECOS_USAGE = "Usage: {} [-r] <wildcarded/regex gecos>";
constexpr std::string_view CLASS_USAGE = "Usage: {} <class name>";
constexpr std::string_view DOMAINS_USAGE = "Usage: {} [min users]";
constexpr std::string_view SEEDRAND_USAGE = "Usage: {} [wildcard nick] [score threshold]";

/// Room of the masks that `.ulist` and `.hlist` build around their word.
constexpr std::size_t BUILT_MASK_MAX = 511;

/// The rule of the commands that take a pattern, optionally after "-r".
constexpr command_rule pattern_rule(std::string_view usage) { return {.min_words = 2, .usage = usage}; }

dcc_command rows[] = {
    registered_command("bots", m_bots, {.usage = THRESHOLD_USAGE}),
    registered_command("umulti", m_umulti, {.usage = THRESHOLD_USAGE}),
    registered_command("hmulti", m_hmulti, {.usage = THRESHOLD_USAGE}),
    registered_command("vmulti", m_vmulti, {.usage = THRESHOLD_USAGE}),
    registered_command("vbots", m_vbots, {.usage = THRESHOLD_USAGE}),
    registered_command("list", m_list, pattern_rule(LIST_USAGE)),
    registered_command("ulist", m_ulist, pattern_rule(ULIST_USAGE)),
    registered_command("hlist", m_hlist, pattern_rule(HLIST_USAGE)),
    registered_command("vlist", m_vlist, pattern_rule(VLIST_USAGE)),
    registered_command("nfind", m_nfind, pattern_rule(NFIND_USAGE)),
    registered_command("gecos", m_gecos, pattern_rule(GECOS_USAGE)),
    registered_command("class", m_class, {.min_words = 2, .usage = CLASS_USAGE}),
    registered_command("classt", m_classt, {.min_words = 2, .usage = CLASS_USAGE}),
    registered_command("domains", m_domains, {.usage = DOMAINS_USAGE}),
    registered_command("seedrand", m_seedrand, {.max_words = 3, .usage = SEEDRAND_USAGE}),
};

/// The number a word reads as, the C library's way: 0 for text that is
/// not a number.
int number_of(const std::string& word) { return std::atoi(word.c_str()); }

/// The optional threshold word, or `fallback`.
int threshold_of(command_args argv, int fallback) { return argv.size() > 1 ? number_of(argv[1]) : fallback; }

/// The threshold of the user and host reports, which may not go below 3.
int raised_threshold(connection& conn, command_args argv) {
    const int threshold = threshold_of(argv, MULTI_THRESHOLD);
    if (threshold >= MULTI_THRESHOLD) return threshold;
    send_line(conn, "Using a threshold less than 3 is forbidden, changed to 3");
    return MULTI_THRESHOLD;
}

/// The pattern word of a search and whether it is a regular expression:
/// one word is a wildcard mask, "-r" and a word a regular expression.
struct pattern_words {
    std::string text;
    bool regex = false;
};

std::optional<pattern_words> pattern_of(connection& conn, command_args argv, std::string_view usage) {
    const bool flagged = ascii_iequals(argv[1], "-r");
    if (argv.size() == 2 && !flagged) return pattern_words{argv[1], false};
    if (argv.size() > 2 && flagged) return pattern_words{argv[2], true};
    send_usage(conn, usage, argv[0]);
    return std::nullopt;
}

/// The pattern of a search; none (the oper told why) when it is refused.
/// A wildcard mask is `wrap` applied to the word.
template <class Wrap>
std::optional<client_pattern> search_pattern(connection& conn, command_args argv, std::string_view usage, Wrap wrap) {
    const auto words = pattern_of(conn, argv, usage);
    if (!words) return std::nullopt;
    if (!words->regex) return client_pattern::wildcard(wrap(words->text));
    std::string error;
    auto pattern = client_pattern::regex(words->text, error);
    if (!pattern) send_to(conn, "Error compiling regular expression: {}", error);
    return pattern;
}

std::string as_given(const std::string& word) { return word; }

/// A mask of at most BUILT_MASK_MAX characters around `word`.
std::string user_mask(const std::string& word) { return fmt::format("{}@*", word).substr(0, BUILT_MASK_MAX); }
std::string host_mask(const std::string& word) { return fmt::format("*@{}", word).substr(0, BUILT_MASK_MAX); }

/// A user@host search on the whole text for wildcard masks (built around
/// the word), on `part` alone for regular expressions.
template <class Wrap>
void search_part(connection& conn, command_args argv, std::string_view usage, Wrap wrap, userhost_part part) {
    if (const auto pattern = search_pattern(conn, argv, usage, wrap))
        search_userhost(conn, *pattern, pattern->is_regex() ? part : userhost_part::userhost);
}

}  // namespace

std::span<dcc_command> report_command_rows() { return rows; }

void m_bots(connection& conn, command_args argv) {
    report_multi(conn, DOMAIN_TABLE, threshold_of(argv, MULTI_THRESHOLD));
}

void m_umulti(connection& conn, command_args argv) { report_multi(conn, USER_TABLE, raised_threshold(conn, argv)); }

void m_hmulti(connection& conn, command_args argv) { report_multi(conn, HOST_TABLE, raised_threshold(conn, argv)); }

void m_vmulti(connection& conn, command_args argv) {
    report_vmulti(conn, threshold_of(argv, MULTI_THRESHOLD), false);
}

void m_vbots(connection& conn, command_args argv) { report_vmulti(conn, threshold_of(argv, MULTI_THRESHOLD), true); }

void m_list(connection& conn, command_args argv) {
    if (const auto pattern = search_pattern(conn, argv, LIST_USAGE, as_given))
        search_userhost(conn, *pattern, userhost_part::userhost);
}

void m_ulist(connection& conn, command_args argv) {
    search_part(conn, argv, ULIST_USAGE, user_mask, userhost_part::user);
}

void m_hlist(connection& conn, command_args argv) {
    search_part(conn, argv, HLIST_USAGE, host_mask, userhost_part::host);
}

void m_vlist(connection& conn, command_args argv) {
    if (const auto pattern = search_pattern(conn, argv, VLIST_USAGE, as_given)) search_userip(conn, *pattern);
}

void m_nfind(connection& conn, command_args argv) {
    if (const auto pattern = search_pattern(conn, argv, NFIND_USAGE, as_given)) search_nick(conn, *pattern);
}

void m_gecos(connection& conn, command_args argv) {
    if (const auto pattern = search_pattern(conn, argv, GECOS_USAGE, as_given)) search_gecos(conn, *pattern);
}

void m_class(connection& conn, command_args argv) { report_class(conn, argv[1], false); }

void m_classt(connection& conn, command_args argv) { report_class(conn, argv[1], true); }

void m_domains(connection& conn, command_args argv) {
    const int min = threshold_of(argv, DOMAINS_MIN);
    if (min <= 0) return send_usage(conn, DOMAINS_USAGE, argv[0]);
    report_domains(conn, min);
}

void m_seedrand(connection& conn, command_args argv) {
    // One word is the mask unless it is a number, which is taken as the
    // threshold for every nick.
    std::string mask = "*";
    int threshold = SEEDRAND_THRESHOLD;
    if (argv.size() == 2) {
        if (const int n = number_of(argv[1]); n != 0)
            threshold = n;
        else
            mask = argv[1];
    } else if (argv.size() == 3) {
        mask = argv[1];
        threshold = number_of(argv[2]);
        if (threshold == 0) return send_usage(conn, SEEDRAND_USAGE, argv[0]);
    }
    report_random_nicks(conn, mask, threshold);
}
