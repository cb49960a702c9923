/*
 * Builds mode letters from a bit mask, either by scanning bit and letter pairs or by indexing with
 * the bit number.
 */
#include "converter/readers/mode_letters.hpp"

std::string mode_letters(std::uint32_t modes, std::span<const ModeBit> table) {
    std::string letters;
    for (const ModeBit& m : table) {
        if ((modes & m.bit) && m.letter) letters += m.letter;
    }
    return letters;
}

std::string mode_letters_by_bit(std::uint32_t modes, std::span<const char> letters_by_bit) {
    std::string letters;
    // Shifting a 32-bit value by 32 or more is undefined, hence the second bound.
    for (std::size_t bit = 0; bit < letters_by_bit.size() && bit < 32; ++bit) {
        char letter = letters_by_bit[bit];
        if (((modes >> bit) & 1u) && letter) letters += letter;
    }
    return letters;
}
