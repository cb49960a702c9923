// The shared command-name hash.
#include "monitor/core/command_hash.hpp"

std::size_t command_hash(std::string_view name) {
    std::size_t sum = 0;
    // Masking turns 'k' (0x6B) into 'K' (0x4B), so both spellings share a bucket.
    for (unsigned char c : name) sum += c & 0xDFu;
    return sum % COMMAND_HASH_BUCKETS;
}
