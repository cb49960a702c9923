// Pieces shared by the Magick/Wrecked file readers: the runs of records, the
// checked 32-bit counts, raw records read into a reused buffer, the strings
// that follow a presence field, and the text of imported suspensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/raw_record.hpp"
#include "converter/records.hpp"

/// nick.db, chan.db and memo.db keep their records in this many runs.
inline constexpr int MAGICK_RUNS = 223;
/// The size of the NUL-padded name fields of the raw records (nicknames,
/// passwords, senders, authors).
inline constexpr std::size_t MAGICK_NAME_FIELD = 32;

using MagickRead = void (*)(DbFile& f, std::int32_t version, std::FILE* diag);

/// Opens dir/name, which must carry exactly `version`, runs `read` on it and
/// closes it.
void magick_load_file(const std::string& dir, const char* name, std::int32_t version,
                      MagickRead read, std::FILE* diag);

/// A stored count of records of at least `min_bytes` bytes each, or a read
/// error when the rest of the file cannot hold that many: a damaged count
/// then never makes a reader allocate or loop for data that is not there.
std::uint32_t magick_count(const DbFile& f, std::uint32_t count, std::size_t min_bytes);
/// The same for a signed 16-bit count; a negative one stands for no records.
std::uint32_t magick_count(const DbFile& f, std::int16_t count, std::size_t min_bytes);

/// A raw record buffer of `size` bytes, to be filled by magick_read_raw.
RawRecord magick_raw_buffer(std::size_t size);
/// Reads the next record of the buffer's size into it, or throws the read
/// error: one buffer serves every record of a list.
void magick_read_raw(DbFile& f, RawRecord& into);

/// The head of akill.db, clone.db and message.db: a signed 16-bit count and
/// that many raw records of `size` bytes, each of whose `strings` strings
/// follow after all the records.
std::vector<RawRecord> magick_get_raw_list(DbFile& f, std::size_t size, std::size_t strings);

/// The string behind a presence field: read when `present`, else none.
Text magick_get_optional_str(DbFile& f, bool present);

/// The reason given to suspensions that the files record without one.
const char* magick_suspend_reason(std::int32_t version);
