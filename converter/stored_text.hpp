// A text field of a record: none, or characters kept in the store's text
// arena (text_arena.hpp). It reads like the std::optional<std::string> the
// readers produce, takes one on assignment, and is one pointer: the length
// is kept in front of the characters. Copies share the characters, which
// never change.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/slim_list.hpp"
#include "converter/text_arena.hpp"

class StoredText {
public:
    StoredText() = default;
    StoredText(std::nullopt_t) {}                            // NOLINT: implicit, as std::optional
    StoredText(std::string_view s) { keep(s); }              // NOLINT
    StoredText(const char* s) {                              // NOLINT
        if (s) keep(s);
    }
    StoredText(const std::string& s) { keep(s); }            // NOLINT
    StoredText(const std::optional<std::string>& t) {        // NOLINT
        if (t) keep(*t);
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    /// The characters; only for a text that has a value.
    std::string_view operator*() const { return counted_view(p_); }
    std::string_view value_or(std::string_view other) const { return p_ ? **this : other; }
    /// The characters, none reading as empty (for list entries, never none).
    explicit operator std::string_view() const { return value_or(""); }
    /// NUL-terminated characters; only for a text that has a value.
    const char* c_str() const { return counted_view(p_).data(); }
    std::size_t size() const { return p_ ? counted_view(p_).size() : 0; }
    void reset() { p_ = nullptr; }

    struct Arrow {
        std::string_view v;
        const std::string_view* operator->() const { return &v; }
    };
    Arrow operator->() const { return {**this}; }

    friend bool operator==(const StoredText& a, const StoredText& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const StoredText& a, std::string_view b) { return a && *a == b; }
    friend bool operator==(const StoredText& a, const char* b) { return a && *a == b; }
    friend bool operator==(const StoredText& a, const std::string& b) { return a && *a == b; }
    friend bool operator==(const StoredText& a, std::nullopt_t) { return !a; }
    friend bool operator==(const StoredText& a, const std::optional<std::string>& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend std::ostream& operator<<(std::ostream& os, const StoredText& t) {
        return t ? os << '"' << *t << '"' : os << "(none)";
    }

private:
    void keep(std::string_view s) { p_ = keep_counted_text(s); }

    const char* p_ = nullptr;  // none; else the counted text
};

/// A list of texts that are never none (access masks, channels to join).
using TextList = SlimList<StoredText>;

/// A list read as the texts it holds (for comparisons with plain strings).
inline bool operator==(const TextList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}
