/*
 * Stores little-endian values at byte offsets in a RawImage. Each setter checks its range before
 * touching the bytes and returns the image, so calls can be chained.
 */
#include "testdata/raw_record_write.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

void check(const RawImage& r, std::size_t offset, std::size_t size) {
    // Subtracting avoids a sum that could wrap around: in an 8-byte image, offset 6 with size 4
    // compares 4 > 2 and throws.
    if (offset > r.bytes.size() || size > r.bytes.size() - offset)
        throw std::out_of_range("raw image field outside the image");
}

}  // namespace

RawImage& RawImage::u32(std::size_t offset, std::uint32_t value) {
    check(*this, offset, 4);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    return *this;
}

RawImage& RawImage::u16(std::size_t offset, std::uint16_t value) {
    check(*this, offset, 2);
    bytes[offset] = static_cast<unsigned char>(value);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
    return *this;
}

RawImage& RawImage::u8(std::size_t offset, std::uint8_t value) {
    check(*this, offset, 1);
    bytes[offset] = value;
    return *this;
}

RawImage& RawImage::text(std::size_t offset, std::size_t size, std::string_view value) {
    check(*this, offset, size);
    // Clearing the whole field first keeps a shorter text from leaving the tail of an earlier
    // value.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
    std::memcpy(bytes.data() + offset, value.data(), std::min(size, value.size()));
    return *this;
}

int dbf_write_raw(const RawImage& image, DbFile& f) {
    return dbf_write_block(image.bytes.data(), image.bytes.size(), f);
}
