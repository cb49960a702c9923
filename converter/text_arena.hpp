// The storage of the store's text: every text field of every record is a
// NUL-terminated copy in large blocks that live as long as the store, so a
// field costs its characters and a 16-byte handle instead of a heap string
// each. Texts are never freed one by one, as records are not.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class TextArena {
public:
    /// A NUL-terminated copy of `s` that lives until the arena is cleared.
    std::string_view keep(std::string_view s);

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
};

/// `TextArena::keep` in the arena of the process's store.
std::string_view keep_text(std::string_view s);
