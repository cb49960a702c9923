// Pieces that several trircd 4.26 files share: memo records, suspensions,
// lists of strings, raw password fields and the flat record sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/readers/dbfile.hpp"
#include "converter/records.hpp"

/// Reads `count` memo records into `memos`, keeping the flag bits of
/// `flags_kept` (a kept bit 0x0001 alone reads as 1).
void trircd_read_memos(DbFile& f, std::uint16_t count, std::uint16_t flags_kept, MemoList& memos);

/// Reads who (32-byte field), reason, suspended time and expiry.
SuspendInfo trircd_read_suspension(DbFile& f);

/// Reads `count` strings; a null one is kept as an empty text, so that the
/// list keeps its length and the document never meets a null element.
TextList trircd_read_strings(DbFile& f, std::uint16_t count);

/// Reads a 32-byte password field into the start of `dest`, byte for byte.
void trircd_read_password(DbFile& f, Password& dest);

/// Reads a flat sequence: records introduced by the byte 1 until the end of
/// the file. Any other introducing byte prints "Warning: <file> may be
/// corrupt." and ends the sequence; the records read so far stay.
template <class ReadRecord>
void trircd_read_flat(DbFile& f, std::FILE* diag, ReadRecord read_record);

/// The introducing byte of a flat sequence's next record: true when a record
/// follows, false at the end of the file or after the warning.
bool trircd_next_in_flat(DbFile& f, std::FILE* diag);

template <class ReadRecord>
void trircd_read_flat(DbFile& f, std::FILE* diag, ReadRecord read_record) {
    while (trircd_next_in_flat(f, diag)) read_record();
}
