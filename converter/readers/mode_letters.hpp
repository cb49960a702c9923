// Turning a channel's locked-mode bits into mode letters. Each format keeps
// its own table of which bit stands for which letter; these functions only
// apply one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

/// One mode bit and its letter; a letter of 0 marks a bit that has none.
struct ModeBit {
    std::uint32_t bit;
    char letter;
};

/// The letters of the bits set in `modes`, in table order.
std::string mode_letters(std::uint32_t modes, std::span<const ModeBit> table);

/// The letters of the bits set in `modes`, where `letters_by_bit[n]` is the
/// letter of bit n (0 for a bit without one) and bits past its end have none.
std::string mode_letters_by_bit(std::uint32_t modes, std::span<const char> letters_by_bit);
