// A 256-byte password field of the document format (a text password, or an
// encrypted one byte for byte, NUL padded). Only the bytes up to the last
// non-zero one are held, counted, in the store's text arena: the padding
// reads as zeros, and the writer drops it anyway, so a short password costs
// a few bytes and a pointer instead of 256.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/text_arena.hpp"

class Password {
public:
    static constexpr std::size_t capacity = 256;

    /// The byte at `i` of the 256; zero past the held bytes.
    unsigned char operator[](std::size_t i) const {
        std::string_view b = bytes();
        return i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    }
    std::size_t size() const { return capacity; }
    /// The field's bytes without the trailing zeros.
    std::string_view bytes() const { return counted_view(p_); }

    /// The field becomes the first `length` bytes (at most 256) of `p`, the
    /// rest zero.
    void assign(const void* p, std::size_t length) {
        std::string_view b(static_cast<const char*>(p), std::min(length, capacity));
        while (!b.empty() && b.back() == '\0') b.remove_suffix(1);
        p_ = keep_counted_text(b);
    }

    friend bool operator==(const Password& a, const Password& b) { return a.bytes() == b.bytes(); }

private:
    const char* p_ = COUNTED_EMPTY;
};
