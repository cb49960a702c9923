// Small text cutters for the notice parsers: every one returns none when
// the separator it needs is missing, so a parser can drop the notice at the
// first step that fails.
#pragma once

#include <optional>
#include <string_view>

namespace notice_text {

constexpr auto npos = std::string_view::npos;

/// The text from character `n` on, none when it is shorter.
inline std::optional<std::string_view> from(std::string_view text, std::size_t n) {
    if (n > text.size()) return std::nullopt;
    return text.substr(n);
}

/// One word and what follows the space after it.
struct word_split {
    std::string_view word;
    std::string_view after;  // the text after the space
    std::size_t space = 0;   // position of the space in the text given
};

/// The text up to its first space (required) and what follows.
inline std::optional<word_split> word(std::string_view text) {
    const auto space = text.find(' ');
    if (space == npos) return std::nullopt;
    return word_split{text.substr(0, space), text.substr(space + 1), space};
}

/// The text up to its first space, or all of it when there is none.
inline std::string_view up_to_space(std::string_view text) { return text.substr(0, text.find(' ')); }

/// The text after its last space (all of it without a space).
inline std::string_view last_word(std::string_view text) {
    const auto space = text.rfind(' ');
    return space == npos ? text : text.substr(space + 1);
}

/// The text between `open` and the next `close` after it (both required).
inline std::optional<std::string_view> between(std::string_view text, char open, char close) {
    const auto start = text.find(open);
    if (start == npos) return std::nullopt;
    const auto end = text.find(close, start + 1);
    if (end == npos) return std::nullopt;
    return text.substr(start + 1, end - start - 1);
}

}  // namespace notice_text
