// What the searches compare client fields with: a wildcard mask, or a
// POSIX extended regular expression compiled once per command and matched
// case-sensitively. Regular expressions come from operators, so they are
// compiled by a linear-time matcher under a fixed memory budget: no pattern
// can make a search slow or the monitor large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

/// Longest regular expression a search compiles; longer ones are refused
/// before the compiler sees them.
inline constexpr std::size_t REGEX_PATTERN_MAX = 256;

/// Memory one compiled regular expression may use (program and match
/// caches); a pattern that needs more is refused.
inline constexpr std::int64_t REGEX_MEMORY_MAX = 1 << 20;

/// Largest compiled program (in matcher instructions) a search runs. Within
/// the memory budget a larger one, such as that of "(.?){990}Q", no longer
/// keeps its automaton cached and costs milliseconds per client, minutes
/// over a large network; operators' expressions stay far below this.
inline constexpr int REGEX_PROGRAM_MAX = 500;

/// A compiled regular expression; frees itself.
class compiled_regex {
public:
    /// Compiles `pattern` (extended syntax, no sub-match reports); on
    /// failure `error` holds the compiler's message and `ok()` is false.
    compiled_regex(std::string_view pattern, std::string& error);
    ~compiled_regex();
    compiled_regex(const compiled_regex&) = delete;
    compiled_regex& operator=(const compiled_regex&) = delete;

    bool ok() const { return ok_; }
    /// True when the expression matches somewhere in `text`.
    bool search(std::string_view text) const;

private:
    std::unique_ptr<re2::RE2> re_;
    bool ok_ = false;
};

/// A wildcard mask or a regular expression.
class client_pattern {
public:
    /// A wildcard mask (`wild_match`).
    static client_pattern wildcard(std::string_view mask);
    /// A regular expression; none, with the reason in `error`, when it is too
    /// long or does not compile.
    static std::optional<client_pattern> regex(std::string_view expression, std::string& error);

    /// The text as the operator gave it.
    const std::string& text() const { return text_; }
    bool is_regex() const { return regex_ != nullptr; }
    /// True when `subject` matches.
    bool matches(std::string_view subject) const;

private:
    client_pattern() = default;
    std::string text_;
    std::unique_ptr<compiled_regex> regex_;  // none: wildcard
};
