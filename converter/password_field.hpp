// A 256-byte password field of the document format (a text password, or an
// encrypted one byte for byte, NUL padded). Only the bytes up to the last
// non-zero one are held: the padding reads as zeros, and the writer drops it
// anyway, so a short password costs a few bytes instead of 256.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

class Password {
public:
    static constexpr std::size_t capacity = 256;

    /// The byte at `i` of the 256; zero past the held bytes.
    unsigned char operator[](std::size_t i) const {
        return i < bytes_.size() ? static_cast<unsigned char>(bytes_[i]) : 0;
    }
    std::size_t size() const { return capacity; }
    /// The field's bytes without the trailing zeros.
    std::string_view bytes() const { return bytes_; }

    /// The field becomes the first `length` bytes (at most 256) of `p`, the
    /// rest zero.
    void assign(const void* p, std::size_t length) {
        std::string_view b(static_cast<const char*>(p), std::min(length, capacity));
        while (!b.empty() && b.back() == '\0') b.remove_suffix(1);
        bytes_.assign(b);
    }

    friend bool operator==(const Password&, const Password&) = default;

private:
    std::string bytes_;
};
