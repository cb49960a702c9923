// Binary database files of the services packages: one open file as an RAII
// handle, the version-checked open of a source file, and the primitives that
// read big-endian integers, one-byte flags, 16-bit-length strings and raw
// blocks. Nothing else in the converter touches raw bytes. The write side
// (testdata/dbfile_write.hpp) makes test and sample data and is not part of
// the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "converter/records.hpp"

/// One open database file. Made by dbf_open (or dbf_open_source) and given
/// back through dbf_close or dbf_abort; a handle that is simply dropped is
/// aborted (a write handle's temporary file is removed).
struct DbFile {
    int mode = 0;                  // 'r' or 'w'
    std::FILE* stream = nullptr;   // none once closed
    std::string filename;          // as given, cut to 1023 characters
    std::string tempname;          // write handles: filename + ".new"
    std::uint64_t position = 0;    // bytes read or written so far
    std::uint64_t size = 0;        // read handles: the file's size when opened
    bool sized = false;            // size is known (a regular file)
    std::unique_ptr<char[]> read_buffer;  // read handles: the bytes read ahead (made by the first read)
    std::size_t buffered = 0;             // bytes in read_buffer
    std::size_t consumed = 0;             // of those, bytes already handed out

    DbFile() = default;
    DbFile(const DbFile&) = delete;
    DbFile& operator=(const DbFile&) = delete;
    ~DbFile();
};

using DbHandle = std::unique_ptr<DbFile>;

/// Opens `path` for binary reading; reads nothing. None with errno on failure.
DbHandle dbf_open_read(const std::string& path);
/// Closes the stream; a write handle's temporary file then replaces the real
/// file. 0 on success (the handle is released), -1 with errno otherwise: the
/// handle stays when it had no stream or closing failed (call dbf_abort), and
/// is released when the rename failed.
int dbf_close(DbHandle& handle);
/// Closes and releases the handle, removing a write handle's temporary file;
/// errno is preserved. The file named by filename is never touched.
void dbf_abort(DbHandle& handle);

/// Opens dir/name, reads its version word and checks lowest <= version <=
/// highest (signed). Throws FatalError with the open, version-read or
/// wrong-version message; stores the version in *version when given.
DbHandle dbf_open_source(std::string_view dir, std::string_view name, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* version = nullptr);

/// Bytes left between the read position and the end of the file as it was
/// when opened: the most that counts read from the file can stand for.
std::uint64_t dbf_remaining(const DbFile& f);

// Read primitives: 0 on success, -1 when not all bytes could be read; the
// destination is left unchanged on failure.
int dbf_read_u8(std::int32_t& dest, DbFile& f);
int dbf_read_flag(std::int32_t& dest, DbFile& f);
int dbf_read_u16(std::uint16_t& dest, DbFile& f);
int dbf_read_u16(std::int16_t& dest, DbFile& f);
int dbf_read_u32(std::uint32_t& dest, DbFile& f);
int dbf_read_u32(std::int32_t& dest, DbFile& f);
/// Reads 8 bytes and keeps the low 32 bits.
int dbf_read_time64(std::uint32_t& dest, DbFile& f);
/// Reads a string: none for length 0, else the text up to its first NUL.
int dbf_read_str(Text& dest, DbFile& f);
/// Reads exactly `length` raw bytes into `dest`.
int dbf_read_block(void* dest, std::size_t length, DbFile& f);

// Reads for the readers, which treat any short read as fatal: each returns
// the value or throws FatalError("Read error on <filename>\n").
std::uint8_t dbf_get_u8(DbFile& f);
std::uint16_t dbf_get_u16(DbFile& f);
std::int16_t dbf_get_s16(DbFile& f);
std::uint32_t dbf_get_u32(DbFile& f);
Text dbf_get_str(DbFile& f);
/// A raw field of `length` bytes holding NUL-padded text: the bytes up to the
/// first NUL, or all of them.
std::string dbf_get_text_field(DbFile& f, std::size_t length);
/// How many of `count` records of at least `min_record_bytes` bytes each the
/// rest of the file can hold: the most a reader may reserve room for.
std::size_t dbf_capped_count(const DbFile& f, std::int64_t count, std::size_t min_record_bytes);
/// Skips `length` bytes.
void dbf_skip(DbFile& f, std::size_t length);
/// Reads a record-introducing byte of a run: true for 1 (a record follows),
/// false for 0 (the run ends); anything else, end of file included, throws
/// "<filename> is corrupt, aborting.".
bool dbf_next_in_run(DbFile& f);
/// Whether another record follows in a file of `runs` runs, moving `run` on
/// past every run that has ended (start with run = 0).
bool dbf_next_in_runs(DbFile& f, int& run, int runs);

/// Throws FatalError("Read error on <filename>\n").
[[noreturn]] void dbf_read_error(const DbFile& f);
/// Throws FatalError("<filename> is corrupt, aborting.\n").
[[noreturn]] void dbf_corrupt(const DbFile& f);
