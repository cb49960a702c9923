// Raw records: fixed-size memory images of a structure as a 32-bit
// little-endian machine laid it out, read as one block. Integers are
// little-endian, text fields are NUL-padded arrays, and a pointer-sized
// field only says, by being non-zero, that a string follows later in the
// file. Offsets outside the record are a programming error and throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/readers/dbfile.hpp"

struct RawRecord {
    std::vector<unsigned char> bytes;

    std::uint32_t u32(std::size_t offset) const;
    std::int32_t s32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    std::uint16_t u16(std::size_t offset) const;
    std::int16_t s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint8_t u8(std::size_t offset) const;
    /// A pointer-sized (4-byte) presence field: true when non-zero.
    bool present(std::size_t offset) const { return u32(offset) != 0; }
    /// The text of a NUL-padded field: the bytes up to the first NUL, or all
    /// `size` bytes when there is none.
    std::string text(std::size_t offset, std::size_t size) const;
};

/// Reads a raw record of `size` bytes, or throws "Read error on %s".
RawRecord dbf_get_raw(DbFile& f, std::size_t size);
