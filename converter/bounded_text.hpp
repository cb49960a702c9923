// A text field of a fixed size N in the document format: it keeps at most
// N-1 characters, and a copy stops at the first NUL of its source, as a
// bounded C string copy would. A name of up to 15 characters sits in the
// 16-byte handle itself (most nicknames do, and a lookup that compares them
// touches one cache line); a longer one lives in the store's text arena
// (text_arena.hpp). Either way a name never costs N bytes.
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
        n = n < N - 1 ? n : N - 1;
        std::memset(b_, 0, sizeof b_);
        if (n <= INLINE) {
            std::memcpy(b_, s.data(), n);
            return;
        }
        std::string_view kept = keep_text(s.substr(0, n));
        const char* p = kept.data();
        auto length = static_cast<std::uint32_t>(kept.size());
        std::memcpy(b_, &p, sizeof p);
        std::memcpy(b_ + sizeof p, &length, sizeof length);
        b_[OUTSIDE_MARK] = 1;
    }

    std::string_view view() const {
        if (!b_[OUTSIDE_MARK]) return {b_, std::strlen(b_)};
        const char* p;
        std::uint32_t length;
        std::memcpy(&p, b_, sizeof p);
        std::memcpy(&length, b_ + sizeof p, sizeof length);
        return {p, length};
    }
    std::string str() const { return std::string(view()); }
    const char* c_str() const { return b_[OUTSIDE_MARK] ? view().data() : b_; }
    std::size_t size() const { return view().size(); }
    bool empty() const { return b_[0] == 0 && !b_[OUTSIDE_MARK]; }
    operator std::string_view() const { return view(); }  // NOLINT

    friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

private:
    static constexpr std::size_t INLINE = 15;       // characters held in the handle
    static constexpr std::size_t OUTSIDE_MARK = 15;  // 0: the NUL after 15 inline characters; 1: in the arena
    static_assert(sizeof(const char*) + sizeof(std::uint32_t) <= OUTSIDE_MARK);

    char b_[16] = {};
};
