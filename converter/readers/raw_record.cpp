/*
 * Reads fixed-size blocks from a database file and decodes integers and text from them, checking
 * each access against the block's length before touching a byte.
 */
#include "converter/readers/raw_record.hpp"

#include <cstring>
#include <stdexcept>

namespace {

void check(const RawRecord& r, std::size_t offset, std::size_t size) {
    // Subtracting, once the offset is known to fit, cannot wrap as offset + size could: offset 6
    // and size 4 in 8 bytes give 4 > 2 and throw.
    if (offset > r.bytes.size() || size > r.bytes.size() - offset)
        throw std::out_of_range("raw record field outside the record");
}

}  // namespace

std::uint32_t RawRecord::u32(std::size_t offset) const {
    check(*this, offset, 4);
    const unsigned char* b = bytes.data() + offset;
    // Assembling single bytes makes the result independent of the host's byte order and alignment.
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

std::uint16_t RawRecord::u16(std::size_t offset) const {
    check(*this, offset, 2);
    const unsigned char* b = bytes.data() + offset;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint8_t RawRecord::u8(std::size_t offset) const {
    check(*this, offset, 1);
    return bytes[offset];
}

std::string RawRecord::text(std::size_t offset, std::size_t size) const {
    check(*this, offset, size);
    const char* p = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(p, strnlen(p, size));
}

RawRecord dbf_get_raw(DbFile& f, std::size_t size) {
    RawRecord r;
    r.bytes.resize(size);
    if (dbf_read_block(r.bytes.data(), size, f) != 0) dbf_read_error(f);
    return r;
}
