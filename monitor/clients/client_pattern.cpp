// Wildcard and regular-expression patterns of the searches.
#include "monitor/clients/client_pattern.hpp"

#include <fmt/format.h>

#include <array>

#include "monitor/irc/match.hpp"

namespace {

/// Room for the compiler's message.
constexpr std::size_t REGEX_ERROR_MAX = 1024;

}  // namespace

compiled_regex::compiled_regex(const std::string& pattern, std::string& error) {
    const int code = regcomp(&re_, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
    ok_ = code == 0;
    if (ok_) return;
    std::array<char, REGEX_ERROR_MAX> message{};
    regerror(code, &re_, message.data(), message.size());
    error = message.data();
}

// A failed regcomp leaves nothing in re_ that regfree may be given, so only a successful compile
// is freed.
compiled_regex::~compiled_regex() {
    if (ok_) regfree(&re_);
}

// Call this only when ok() is true, since regexec needs a compiled expression.
bool compiled_regex::search(const char* text) const { return regexec(&re_, text, 0, nullptr, 0) == 0; }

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
    // wild_match returns 0 for a match, hence the comparison.
    if (!regex_) return wild_match(text_, subject) == 0;
    // regexec also needs a terminator. The copy reuses one buffer across calls, so two threads
    // must not match with the same pattern at once.
    scratch_.assign(subject);
    return regex_->search(scratch_.c_str());
}
