#include "converter/text_arena.hpp"

#include <cstring>

std::string_view TextArena::keep(std::string_view s) {
    if (s.empty()) return "";
    std::size_t need = s.size() + 1;
    char* p;
    if (need > BLOCK / 4) {
        // A long text gets a block of its own, so the current one is not wasted.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        p = blocks_.back().get();
    } else {
        if (need > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
            at_ = blocks_.back().get();
            left_ = BLOCK;
        }
        p = at_;
        at_ += need;
        left_ -= need;
    }
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return {p, s.size()};
}
