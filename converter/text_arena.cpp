/*
 * Copies texts into large blocks by advancing a pointer: both keep functions ask room for the
 * characters plus a NUL, and the counted form also for its length bytes. Growing the block list
 * moves only the owning pointers, so texts handed out earlier stay where they are.
 */
#include "converter/text_arena.hpp"

#include <cstring>

#include "converter/fresh_blocks.hpp"

char* TextArena::room(std::size_t need) {
    if (need > BLOCK / 4) {
        // A long text gets a block of its own, so the current one is not wasted.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        return blocks_.back().get();
    }
    if (need > left_) {
        blocks_.push_back(take_block(BLOCK));
        at_ = blocks_.back().get();
        left_ = BLOCK;
    }
    char* p = at_;
    at_ += need;
    left_ -= need;
    return p;
}

std::string_view TextArena::keep(std::string_view s) {
    if (s.empty()) return "";
    char* p = room(s.size() + 1);
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return {p, s.size()};
}

const char* TextArena::keep_counted(std::string_view s) {
    if (s.empty()) return COUNTED_EMPTY;
    unsigned char count[COUNT_BYTES_MAX];
    std::size_t count_bytes = 0;
    auto n = static_cast<std::uint32_t>(s.size());
    // A length of 300 becomes 0xAC 0x02: the low seven bits 0x2C with the top bit set, then 300 >>
    // 7 = 2.
    do {
        count[count_bytes] = static_cast<unsigned char>(n & 0x7Fu);
        n >>= 7;
        if (n) count[count_bytes] |= 0x80u;
        ++count_bytes;
    } while (n);
    char* p = room(count_bytes + s.size() + 1);
    std::memcpy(p, count, count_bytes);
    std::memcpy(p + count_bytes, s.data(), s.size());
    p[count_bytes + s.size()] = '\0';
    return p;
}
