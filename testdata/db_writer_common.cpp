/*
 * Wraps the write primitives for the generators, turning failures to create or finish a file into
 * FatalError, and supplies the name hash and padded fields that record writers share.
 */
#include "testdata/db_writer_common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/errors.hpp"

namespace {

[[noreturn]] void cannot_create(const std::string& path) {
    throw FatalError(fmt::format("Can't create {}: {}\n", path, std::strerror(errno)));
}

}  // namespace

DbHandle db_create(const std::string& dir, const char* name, std::uint32_t version) {
    std::string path = source_path(dir, name);
    DbHandle f = dbf_open(path, "w", version);
    if (!f) cannot_create(path);
    return f;
}

DbHandle db_create_unversioned(const std::string& dir, const char* name) {
    std::string path = source_path(dir, name);
    DbHandle f = dbf_open_write_unversioned(path);
    if (!f) cannot_create(path);
    return f;
}

void db_finish(DbHandle& f) {
    std::string path = f->filename;
    // The stream's error flag is sticky, so this one check covers all earlier buffered writes.
    if (std::ferror(f->stream)) {
        // Saved first because dbf_abort may change errno before the message is built.
        int saved = errno;
        dbf_abort(f);
        throw FatalError(fmt::format("Write error on {}: {}\n", path, std::strerror(saved)));
    }
    if (dbf_close(f) != 0) {
        int saved = errno;
        dbf_abort(f);
        throw FatalError(fmt::format("Write error on {}: {}\n", path, std::strerror(saved)));
    }
}

void db_write_run_mark(DbFile& f, bool record) { dbf_write_u8(record ? 1 : 0, f); }

int db_run_of(const Text& name, int runs) {
    std::uint32_t h = 0;
    if (name) {
        // "AB" and "ab" both give 97 * 31 + 98 = 3105, which is run 33 of 256; an absent name
        // gives run 0.
        for (char c : *name) h = h * 31 + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return static_cast<int>(h % static_cast<std::uint32_t>(runs));
}

void db_write_field(DbFile& f, std::string_view text, std::size_t length) {
    char buffer[256] = {};
    std::memcpy(buffer, text.data(), std::min({text.size(), length, sizeof buffer}));
    dbf_write_block(buffer, length, f);
}
