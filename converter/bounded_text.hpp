// A text field of a fixed size N in the document format: it keeps at most
// N-1 characters, and a copy stops at the first NUL of its source, as a
// bounded C string copy would. The characters live in the store's text arena
// (text_arena.hpp), so a name costs its characters and a 16-byte handle, not
// N bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/text_arena.hpp"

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
        std::string_view kept = keep_text(s.substr(0, n < N - 1 ? n : N - 1));
        p_ = kept.data();
        n_ = static_cast<std::uint32_t>(kept.size());
    }

    std::string_view view() const { return {p_, n_}; }
    std::string str() const { return std::string(view()); }
    const char* c_str() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    operator std::string_view() const { return view(); }  // NOLINT

    friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

private:
    const char* p_ = "";
    std::uint32_t n_ = 0;
};
