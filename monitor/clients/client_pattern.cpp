// Wildcard and regular-expression patterns of the searches.
#include "monitor/clients/client_pattern.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <utility>

#include "monitor/irc/match.hpp"

namespace {

/// Extended POSIX syntax with the meaning the C library's regcomp gives it
/// without REG_NEWLINE: bytes, not UTF-8; `^` and `$` only at the ends of
/// the text; `.` also matches a line feed. The GNU shorthands \w \s \b
/// stay usable. Errors are returned, never printed.
re2::RE2::Options regex_options(std::int64_t max_mem) {
    re2::RE2::Options o;
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    o.set_posix_syntax(true);
    o.set_one_line(true);
    o.set_dot_nl(true);
    o.set_perl_classes(true);
    o.set_word_boundary(true);
    o.set_never_capture(true);
    o.set_case_sensitive(true);
    o.set_max_mem(max_mem);
    o.set_log_errors(false);
    return o;
}

/// Budget of the first, trial compilation: room for about ten times
/// REGEX_PROGRAM_MAX instructions, so that every program a search accepts
/// fits and an oversized one fails after a few milliseconds.
constexpr std::int64_t REGEX_TRIAL_MEMORY = 64 << 10;

/// The C library's extensions that RE2 would read as plain characters
/// instead of refusing: the word and text anchors \< \> \` \' and the
/// count {,n}. Refused here, so that no expression silently changes its
/// meaning; the reason, or none.
std::optional<std::string> unsupported_extension(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (std::string_view("<>`'").find(pattern[i + 1]) != std::string_view::npos)
                return fmt::format("invalid escape sequence: \\{}", pattern[i + 1]);
            ++i;
        } else if (pattern[i] == '{' && pattern[i + 1] == ',') {
            const std::size_t end = pattern.find('}', i);
            return fmt::format("invalid repetition size: {}",
                               pattern.substr(i, end == std::string_view::npos ? end : end - i + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

compiled_regex::compiled_regex(std::string_view pattern, std::string& error) {
    if (auto reason = unsupported_extension(pattern)) {
        error = std::move(*reason);
        return;
    }
    const re2::StringPiece text(pattern.data(), pattern.size());
    // A trial with a small budget refuses an oversized program within
    // milliseconds; only a pattern that fits is compiled with the full one.
    const re2::RE2 trial(text, regex_options(REGEX_TRIAL_MEMORY));
    if (!trial.ok() && trial.error_code() != re2::RE2::ErrorPatternTooLarge) {
        error = trial.error();
        return;
    }
    // The trial's budget holds every program a search accepts, so failing it
    // means the program is over the limit too.
    if (!trial.ok() || trial.ProgramSize() > REGEX_PROGRAM_MAX) {
        error = fmt::format("pattern too large - more than {} instructions", REGEX_PROGRAM_MAX);
        return;
    }
    re_ = std::make_unique<re2::RE2>(text, regex_options(REGEX_MEMORY_MAX));
    ok_ = re_->ok();
    if (!ok_) error = re_->error();
}

compiled_regex::~compiled_regex() = default;

bool compiled_regex::search(std::string_view text) const {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

client_pattern client_pattern::wildcard(std::string_view mask) {
    client_pattern p;
    p.text_ = mask;
    return p;
}

std::optional<client_pattern> client_pattern::regex(std::string_view expression, std::string& error) {
    if (expression.size() > REGEX_PATTERN_MAX) {
        error = fmt::format("longer than {} characters", REGEX_PATTERN_MAX);
        return std::nullopt;
    }
    client_pattern p;
    p.text_ = expression;
    // Compiles from p.text_, not expression, because regcomp needs a NUL-terminated string and a
    // string_view need not end in one.
    p.regex_ = std::make_unique<compiled_regex>(p.text_, error);
    if (!p.regex_->ok()) return std::nullopt;
    return p;
}

bool client_pattern::matches(std::string_view subject) const {
    if (!regex_) return wild_match(text_, subject) == 0;
    return regex_->search(subject);
}
