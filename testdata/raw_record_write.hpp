// Builds raw records, the little-endian memory images that several binary
// formats store, for the generators: a zero-filled image of a given size
// whose fields are set by offset, then written as one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "testdata/dbfile_write.hpp"

struct RawImage {
    std::vector<unsigned char> bytes;

    explicit RawImage(std::size_t size) : bytes(size, 0) {}
    RawImage& u32(std::size_t offset, std::uint32_t value);
    RawImage& u16(std::size_t offset, std::uint16_t value);
    RawImage& u8(std::size_t offset, std::uint8_t value);
    /// A presence field: 1 when the string follows, else 0.
    RawImage& present(std::size_t offset, bool value) { return u32(offset, value ? 1 : 0); }
    /// Copies at most `size` bytes of text, NUL-padded (no NUL when the
    /// text fills the field).
    RawImage& text(std::size_t offset, std::size_t size, std::string_view value);
};

/// Writes the image as one block; 0 or -1 like the other write primitives.
int dbf_write_raw(const RawImage& image, DbFile& f);
