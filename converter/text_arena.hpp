// The storage of the store's text: every text field of every record is a
// NUL-terminated copy in large blocks that live as long as the store, so a
// field costs its characters and a small handle instead of a heap string
// each. Texts are never freed one by one, as records are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TextArena {
public:
    /// A NUL-terminated copy of `s` that lives until the arena is cleared.
    std::string_view keep(std::string_view s);
    /// The same copy with its length in front (see counted_view), so that a
    /// handle to it is one pointer.
    const char* keep_counted(std::string_view s);

private:
    char* room(std::size_t need);

    static constexpr std::size_t BLOCK = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
};

/// The length of a counted text goes in front of it seven bits a byte, low
/// bits first, the top bit set on every byte but the last: almost every text
/// pays one byte.
inline constexpr std::size_t COUNT_BYTES_MAX = 5;

/// The characters of a counted text (from keep_counted); NUL-terminated.
inline std::string_view counted_view(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    std::uint32_t n = 0;
    std::size_t i = 0;
    unsigned shift = 0;
    for (; b[i] & 0x80u; ++i, shift += 7) n |= static_cast<std::uint32_t>(b[i] & 0x7Fu) << shift;
    n |= static_cast<std::uint32_t>(b[i]) << shift;
    return {p + i + 1, n};
}

/// The counted empty text, which needs no arena.
inline constexpr char COUNTED_EMPTY[2] = {0, 0};

/// `TextArena::keep` in the arena of the process's store.
std::string_view keep_text(std::string_view s);
/// `TextArena::keep_counted` in the arena of the process's store.
const char* keep_counted_text(std::string_view s);
