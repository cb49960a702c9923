#include "converter/readers/dbfile.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "converter/errors.hpp"
#include "converter/text.hpp"

namespace {

constexpr std::size_t NAME_MAX_CHARS = PATH_BUFFER_SIZE - 1;
// Databases are read in blocks of this size: a page at a time would cost a
// system call per 4 KiB.
constexpr std::size_t READ_BUFFER_SIZE = 256 * 1024;

// The path as a handle keeps it: at most 1023 characters.
std::string cut_name(std::string_view path) {
    return std::string(path.substr(0, std::min(path.size(), NAME_MAX_CHARS)));
}

// Reads into the buffer until it holds at least n unread bytes (n at most
// READ_BUFFER_SIZE); false when the file ends or fails first.
bool fill(DbFile& f, std::size_t n) {
    if (f.buffered - f.consumed >= n) return true;
    if (!f.stream) return false;
    if (!f.read_buffer) f.read_buffer = std::make_unique_for_overwrite<char[]>(READ_BUFFER_SIZE);
    char* buffer = f.read_buffer.get();
    std::memmove(buffer, buffer + f.consumed, f.buffered - f.consumed);
    f.buffered -= f.consumed;
    f.consumed = 0;
    // fread returns short only at the end of the file or on an error.
    f.buffered += fread_unlocked(buffer + f.buffered, 1, READ_BUFFER_SIZE - f.buffered, f.stream);
    return f.buffered >= n;
}

// The next n bytes, in the buffer until the next read, or nullptr when the
// file ends first. A short read takes what there was, as fread would.
const char* take_bytes(DbFile& f, std::size_t n) {
    if (!fill(f, n)) {
        f.consumed = f.buffered;
        return nullptr;
    }
    const char* p = f.read_buffer.get() + f.consumed;
    f.consumed += n;
    f.position += n;
    return p;
}

// Reads n bytes or none; the position moves only on success (a failed read
// ends the reader anyway).
bool read_bytes(DbFile& f, void* dest, std::size_t n) {
    if (n <= READ_BUFFER_SIZE) {
        const char* p = take_bytes(f, n);
        if (!p) return false;
        std::memcpy(dest, p, n);
        return true;
    }
    if (!f.stream) return false;
    // More than the buffer holds: what it has, then the rest straight from the file.
    auto out = static_cast<char*>(dest);
    std::size_t done = f.buffered - f.consumed;
    if (done) std::memcpy(out, f.read_buffer.get() + f.consumed, done);
    f.buffered = f.consumed = 0;
    if (fread_unlocked(out + done, 1, n - done, f.stream) != n - done) return false;
    f.position += n;
    return true;
}

// Reads an N-byte big-endian number.
template <std::size_t N>
bool read_be(DbFile& f, std::uint32_t& value) {
    unsigned char b[N];
    if (!read_bytes(f, b, N)) return false;
    std::uint32_t v = 0;
    // The first byte ends up highest: 0x01 0x02 gives (1 << 8) | 2 = 258.
    for (std::size_t i = 0; i < N; ++i) v = (v << 8) | b[i];
    value = v;
    return true;
}

}  // namespace

DbFile::~DbFile() {
    // fclose and remove may overwrite errno, which a caller may still want to report.
    int saved = errno;
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (mode == 'w' && !tempname.empty()) std::remove(tempname.c_str());
    errno = saved;
}

DbHandle dbf_open_read(const std::string& path) {
    auto f = std::make_unique<DbFile>();
    f->mode = 'r';
    f->filename = cut_name(path);
    f->stream = std::fopen(f->filename.c_str(), "rb");
    if (!f->stream) {
        int saved = errno;
        f.reset();
        errno = saved;
        return nullptr;
    }
    // Reads go through a buffer of our own (see fill), which hands strings
    // out without copying them twice: the stream's would be a second one.
    std::setvbuf(f->stream, nullptr, _IONBF, 0);
    struct stat st {};
    if (::fstat(::fileno(f->stream), &st) == 0 && S_ISREG(st.st_mode)) {
        f->size = static_cast<std::uint64_t>(st.st_size);
        f->sized = true;
    }
    return f;
}

int dbf_close(DbHandle& handle) {
    if (!handle || !handle->stream) {
        errno = EINVAL;
        return -1;
    }
    DbFile& f = *handle;
    int rc = std::fclose(f.stream);
    f.stream = nullptr;
    if (rc != 0) return -1;
    // Renaming waits for a successful fclose, which flushes the last buffered bytes; after a
    // failed one the real file keeps its old contents.
    if (f.mode == 'w' && !f.tempname.empty() && f.tempname != f.filename) {
        if (std::rename(f.tempname.c_str(), f.filename.c_str()) != 0) {
            int saved = errno;
            handle.reset();  // removes the temporary file
            errno = saved;
            return -1;
        }
    }
    // With the name cleared, the destructor run by the reset below has nothing to remove.
    f.tempname.clear();
    handle.reset();
    return 0;
}

void dbf_abort(DbHandle& handle) {
    int saved = errno;
    handle.reset();
    errno = saved;
}

DbHandle dbf_open_source(std::string_view dir, std::string_view name, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* version) {
    std::string path = source_path(dir, name);
    DbHandle f = dbf_open_read(path);
    if (!f) throw FatalError(fmt::format("Can't open {} for reading: {}\n", path, std::strerror(errno)));
    std::int32_t found = 0;
    if (dbf_read_u32(found, *f) != 0) {
        throw FatalError(fmt::format("Error reading version number on {}\n", path));
    }
    if (found < lowest || found > highest) {
        throw FatalError(fmt::format("Wrong version number on {}\n", path));
    }
    if (version) *version = found;
    return f;
}

// A file that grew after opening can be read past its recorded size; the test gives 0 then, where
// the unsigned subtraction would wrap to a huge number.
std::uint64_t dbf_remaining(const DbFile& f) { return f.size > f.position ? f.size - f.position : 0; }

int dbf_read_u8(std::int32_t& dest, DbFile& f) {
    unsigned char b;
    if (!read_bytes(f, &b, 1)) return -1;
    dest = b;
    return 0;
}

int dbf_read_flag(std::int32_t& dest, DbFile& f) {
    unsigned char b;
    if (!read_bytes(f, &b, 1)) return -1;
    dest = b != 0 ? 1 : 0;
    return 0;
}

int dbf_read_u16(std::uint16_t& dest, DbFile& f) {
    std::uint32_t v;
    if (!read_be<2>(f, v)) return -1;
    dest = static_cast<std::uint16_t>(v);
    return 0;
}

int dbf_read_u16(std::int16_t& dest, DbFile& f) {
    std::uint16_t v;
    if (dbf_read_u16(v, f) != 0) return -1;
    dest = static_cast<std::int16_t>(v);
    return 0;
}

int dbf_read_u32(std::uint32_t& dest, DbFile& f) {
    std::uint32_t v;
    if (!read_be<4>(f, v)) return -1;
    dest = v;
    return 0;
}

int dbf_read_u32(std::int32_t& dest, DbFile& f) {
    std::uint32_t v;
    if (dbf_read_u32(v, f) != 0) return -1;
    dest = static_cast<std::int32_t>(v);
    return 0;
}

int dbf_read_time64(std::uint32_t& dest, DbFile& f) {
    unsigned char b[8];
    if (!read_bytes(f, b, 8)) return -1;
    // The number is big-endian, so its low half is the last four bytes; the first four are read
    // but dropped.
    dest = (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) | (std::uint32_t{b[6]} << 8) | b[7];
    return 0;
}

int dbf_read_str(Text& dest, DbFile& f) {
    std::uint16_t length;
    if (dbf_read_u16(length, f) != 0) return -1;
    if (length == 0) {
        dest.reset();
        return 0;
    }
    // A length beyond the end of the file cannot be read: fail before
    // allocating for it.
    if (f.sized && length > dbf_remaining(f)) return -1;
    const char* bytes = take_bytes(f, length);
    if (!bytes) return -1;
    dest.emplace(bytes, strnlen(bytes, length));
    return 0;
}

int dbf_read_block(void* dest, std::size_t length, DbFile& f) {
    if (length == 0) return 0;
    if (f.sized && length > dbf_remaining(f)) return -1;
    // Through a buffer of our own, so that a short read leaves dest alone.
    unsigned char small[256];
    std::vector<unsigned char> large;
    unsigned char* buffer = small;
    if (length > sizeof small) {
        large.resize(length);
        buffer = large.data();
    }
    if (!read_bytes(f, buffer, length)) return -1;
    std::memcpy(dest, buffer, length);
    return 0;
}

// Must not return: the dbf_get functions would otherwise go on to return a variable that was never
// set.
void dbf_read_error(const DbFile& f) { throw FatalError(fmt::format("Read error on {}\n", f.filename)); }

void dbf_corrupt(const DbFile& f) { throw FatalError(fmt::format("{} is corrupt, aborting.\n", f.filename)); }

std::uint8_t dbf_get_u8(DbFile& f) {
    std::int32_t v;
    if (dbf_read_u8(v, f) != 0) dbf_read_error(f);
    return static_cast<std::uint8_t>(v);
}

std::uint16_t dbf_get_u16(DbFile& f) {
    std::uint16_t v;
    if (dbf_read_u16(v, f) != 0) dbf_read_error(f);
    return v;
}

// The same 16 bits reinterpreted: 0xFFFF becomes -1, which the readers' count loops treat as no
// records.
std::int16_t dbf_get_s16(DbFile& f) { return static_cast<std::int16_t>(dbf_get_u16(f)); }

std::uint32_t dbf_get_u32(DbFile& f) {
    std::uint32_t v;
    if (dbf_read_u32(v, f) != 0) dbf_read_error(f);
    return v;
}

Text dbf_get_str(DbFile& f) {
    Text v;
    if (dbf_read_str(v, f) != 0) dbf_read_error(f);
    return v;
}

std::string dbf_get_text_field(DbFile& f, std::size_t length) {
    // Fields are short (32 or 64 bytes): read them on the stack, so that a
    // short name costs no allocation.
    char small[256];
    std::string large;
    char* buffer = small;
    if (length > sizeof small) {
        large.resize(length);
        buffer = large.data();
    }
    if (length && !read_bytes(f, buffer, length)) dbf_read_error(f);
    // A name that fills its field has no NUL, so the scan stops at length.
    return std::string(buffer, strnlen(buffer, length));
}

std::size_t dbf_capped_count(const DbFile& f, std::int64_t count, std::size_t min_record_bytes) {
    if (count <= 0) return 0;
    // With 300 bytes left and records of at least 2 bytes, a count of 1000 is capped to 150. This
    // limits only the reservation; a reader still loops over the full count and fails at the first
    // short read. Without a known size the cap is 0.
    std::uint64_t fit = dbf_remaining(f) / (min_record_bytes ? min_record_bytes : 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), fit));
}

void dbf_skip(DbFile& f, std::size_t length) {
    char buffer[256];
    while (length > 0) {
        // Reading in pieces, such as 256, 256 and 88 for 600 bytes, keeps the position right and
        // detects a premature end.
        std::size_t n = std::min(length, sizeof buffer);
        if (!read_bytes(f, buffer, n)) dbf_read_error(f);
        length -= n;
    }
}

bool dbf_next_in_run(DbFile& f) {
    std::int32_t c;
    if (dbf_read_u8(c, f) != 0) dbf_corrupt(f);
    // Two records are stored as 1, record, 1, record, 0, so the caller must consume each record
    // completely before calling again, or a data byte is taken for the marker.
    if (c == 1) return true;
    if (c == 0) return false;
    dbf_corrupt(f);
}

bool dbf_next_in_runs(DbFile& f, int& run, int runs) {
    for (; run < runs; ++run) {
        if (dbf_next_in_run(f)) return true;
    }
    return false;
}
