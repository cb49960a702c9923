// A text field of a fixed size N in the document format: it keeps at most
// N-1 characters, and a copy stops at the first NUL of its source, as a
// bounded C string copy would. The characters live in a std::string so that
// short names do not cost N bytes each.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class BoundedText {
    static_assert(N >= 1);

public:
    static constexpr std::size_t capacity = N;

    BoundedText() = default;
    BoundedText(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose
    BoundedText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }

    /// Copies at most N-1 characters of s, up to its first NUL.
    void assign(std::string_view s) {
        std::size_t n = s.size();
        if (const void* nul = std::memchr(s.data(), '\0', n)) {
            n = static_cast<std::size_t>(static_cast<const char*>(nul) - s.data());
        }
        text_.assign(s.data(), n < N - 1 ? n : N - 1);
    }

    std::string_view view() const { return text_; }
    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    operator std::string_view() const { return text_; }  // NOLINT

    friend bool operator==(const BoundedText& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};
