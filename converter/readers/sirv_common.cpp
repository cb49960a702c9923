/*
 * Guards shared by the loaders against bad input. A loader calls the family check first, because
 * the open uses the family number as an array index. Record and count helpers then work in two
 * modes: with a known file size they test what is left before reading, otherwise they find the end
 * by reading.
 */
#include "converter/readers/sirv_common.hpp"

#include <fmt/format.h>

#include "converter/errors.hpp"

void sirv_check_family(SirvFamily family, std::string_view loader) {
    switch (family) {
        case SirvFamily::sirv:
        case SirvFamily::auspice:
        case SirvFamily::bolivia: return;
    }
    throw FatalError(fmt::format("BUG: invalid type {} to {}()\n", static_cast<int>(family), loader));
}

DbHandle sirv_open(const std::string& dir, std::string_view name, SirvFamily family,
                   const SirvVersions& versions, std::int32_t* version) {
    auto i = static_cast<std::size_t>(family);
    return dbf_open_source(dir, name, versions.lowest[i], versions.highest[i], version);
}

RawRecord sirv_get_raw(DbFile& f, std::size_t size) {
    // Example: with 40 bytes left of a 64-byte record, 40 are read and the last 24 stay zero.
    if (f.sized && dbf_remaining(f) >= size) return dbf_get_raw(f, size);
    // The file ends inside the record: take what there is and leave the
    // rest zero. When the size is unknown, find the end byte by byte.
    RawRecord r;
    r.bytes.assign(size, 0);
    if (f.sized) {
        auto have = static_cast<std::size_t>(dbf_remaining(f));
        if (have > 0 && dbf_read_block(r.bytes.data(), have, f) != 0) dbf_read_error(f);
        return r;
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::int32_t byte;
        if (dbf_read_u8(byte, f) != 0) break;
        r.bytes[i] = static_cast<unsigned char>(byte);
    }
    return r;
}

std::size_t sirv_room_for(const DbFile& f, std::uint32_t count, std::size_t min_bytes) {
    // Zero only means that nothing is reserved; callers still loop over the full count.
    if (!f.sized) return 0;  // unknown size: grow as the items arrive
    std::size_t fit = dbf_capped_count(f, count, min_bytes);
    if (fit < count) dbf_read_error(f);
    return fit;
}

Text sirv_get_if(DbFile& f, bool present) { return present ? dbf_get_str(f) : Text(); }

void sirv_skip_strings(DbFile& f, std::uint32_t count) {
    // Called for its check alone, so an impossible count fails before the loop starts.
    sirv_room_for(f, count, SIRV_MIN_STRING);
    for (std::uint32_t i = 0; i < count; ++i) dbf_get_str(f);
}
