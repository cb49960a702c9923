/*
 * Shared steps of the Magick and Wrecked readers, each moving the file position forward as it
 * reads. A loader opens its file through here and gets a callback on the open handle. Counts are
 * checked against the bytes left before records are read, and a failed check or short block ends
 * in dbf_read_error.
 */
#include "converter/readers/magick_common.hpp"

#include "converter/readers/magick.hpp"

void magick_load_file(const std::string& dir, const char* name, std::int32_t version,
                      MagickRead read, std::FILE* diag) {
    DbHandle f = dbf_open_source(dir, name, version, version);
    read(*f, version, diag);
    dbf_close(f);
}

std::uint32_t magick_count(const DbFile& f, std::uint32_t count, std::size_t min_bytes) {
    // Multiplied in 64 bits so that a huge count cannot wrap: 0x80000000 records of 2 bytes would
    // come to 0 in 32 bits and pass. Without a known size nothing is checked.
    if (f.sized && std::uint64_t{count} * min_bytes > dbf_remaining(f)) dbf_read_error(f);
    return count;
}

std::uint32_t magick_count(const DbFile& f, std::int16_t count, std::size_t min_bytes) {
    return count < 0 ? 0 : magick_count(f, static_cast<std::uint32_t>(count), min_bytes);
}

RawRecord magick_raw_buffer(std::size_t size) {
    RawRecord r;
    r.bytes.resize(size);
    return r;
}

void magick_read_raw(DbFile& f, RawRecord& into) {
    if (dbf_read_block(into.bytes.data(), into.bytes.size(), f) != 0) dbf_read_error(f);
}

std::vector<RawRecord> magick_get_raw_list(DbFile& f, std::size_t size, std::size_t strings) {
    const std::size_t min_bytes = size + 2 * strings;  // a null string is two bytes
    std::uint32_t count = magick_count(f, dbf_get_s16(f), min_bytes);
    std::vector<RawRecord> records;
    records.reserve(dbf_capped_count(f, count, min_bytes));
    // Leaves the file at the first string, so the caller must read the strings next, record by
    // record.
    for (std::uint32_t i = 0; i < count; ++i) records.push_back(dbf_get_raw(f, size));
    return records;
}

Text magick_get_optional_str(DbFile& f, bool present) {
    if (!present) return std::nullopt;
    return dbf_get_str(f);
}

const char* magick_suspend_reason(std::int32_t version) {
    return version == WRECKED_VERSION ? "Unknown (imported from Wrecked IRC Services)"
                                      : "Unknown (imported from Magick IRC Services)";
}
