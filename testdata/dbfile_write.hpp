// The write side of the binary database files: opening through a temporary
// file that replaces the real one only at dbf_close, and the primitives that
// write exactly the encoding the converter's read primitives accept. Used by
// the generators of test, sample and benchmark data, never by the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/readers/dbfile.hpp"

/// Opens `path` for reading (mode "r...", version unused) or for writing
/// through a temporary file (mode "w...", version written first). None on
/// failure with errno set; EINVAL for any other mode.
DbHandle dbf_open(const std::string& path, const char* mode, std::uint32_t version);
/// Creates path + ".new" exclusively and writes the version word; the real
/// name is replaced only by dbf_close. None with errno on failure
/// (ENAMETOOLONG when the temporary name cannot be formed).
DbHandle dbf_open_write(const std::string& path, std::uint32_t version);
/// The same for a format whose header is not a version word: nothing is
/// written yet.
DbHandle dbf_open_write_unversioned(const std::string& path);

// Write primitives: 0 on success, -1 when the stream refused a byte.
int dbf_write_u8(std::uint32_t value, DbFile& f);
int dbf_write_flag(bool value, DbFile& f);
int dbf_write_u16(std::uint16_t value, DbFile& f);
int dbf_write_u32(std::uint32_t value, DbFile& f);
/// Writes a zero high word, then the 32-bit time.
int dbf_write_time64(std::uint32_t value, DbFile& f);
/// Writes a string (none as 00 00); text beyond 65534 bytes is cut.
int dbf_write_str(std::optional<std::string_view> text, DbFile& f);
int dbf_write_block(const void* bytes, std::size_t length, DbFile& f);
