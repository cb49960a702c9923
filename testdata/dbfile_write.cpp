/*
 * Writes the database encoding: big-endian integers, length-prefixed strings and raw blocks.
 * Opening creates a temporary file beside the target and keeps both names in the handle; the
 * primitives then funnel through write_bytes, which advances the handle's position only when a
 * write succeeds in full.
 */
#include "testdata/dbfile_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "converter/text.hpp"

namespace {

constexpr std::size_t STREAM_BUFFER = 1 << 16;

// The path as a handle keeps it: at most 1023 characters.
std::string cut_name(std::string_view path) {
    return std::string(path.substr(0, std::min(path.size(), PATH_BUFFER_SIZE - 1)));
}

// Writes n bytes to a write handle; false when the stream refused them.
bool write_bytes(DbFile& f, const void* bytes, std::size_t n) {
    if (!f.stream || f.mode != 'w') return false;
    if (fwrite_unlocked(bytes, 1, n, f.stream) != n) return false;
    f.position += n;
    return true;
}

// Writes the low N bytes of value, most significant first.
template <std::size_t N>
int write_be(DbFile& f, std::uint32_t value) {
    unsigned char b[N];
    // For N = 2, 0x1234 is shifted by 8 and then by 0, giving 12 34.
    for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<unsigned char>(value >> (8 * (N - 1 - i)));
    return write_bytes(f, b, N) ? 0 : -1;
}

}  // namespace

DbHandle dbf_open(const std::string& path, const char* mode, std::uint32_t version) {
    if (mode && mode[0] == 'r') return dbf_open_read(path);
    if (mode && mode[0] == 'w') return dbf_open_write(path, version);
    errno = EINVAL;
    return nullptr;
}

DbHandle dbf_open_write(const std::string& path, std::uint32_t version) {
    DbHandle f = dbf_open_write_unversioned(path);
    if (f && dbf_write_u32(version, *f) != 0) {
        // Dropping the handle closes and removes files, which may overwrite the errno the caller
        // is to see.
        int saved = errno;
        f.reset();
        errno = saved;
        return nullptr;
    }
    return f;
}

DbHandle dbf_open_write_unversioned(const std::string& path) {
    auto f = std::make_unique<DbFile>();
    f->mode = 'w';
    f->filename = cut_name(path);
    std::string temp = cut_name(f->filename + ".new");
    // Cutting can swallow the suffix: a 1023-character path plus ".new" is cut back to the path
    // itself, and the "temporary" file would be the real one.
    if (temp.empty() || temp == f->filename) {
        f.reset();
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Clears a leftover from an earlier run, since O_EXCL below refuses a name that exists.
    std::remove(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        // Nothing of ours exists yet: leave whatever holds the name alone.
        int saved = errno;
        f.reset();
        errno = saved;
        return nullptr;
    }
    f->tempname = temp;  // from here on, dropping the handle removes it
    f->stream = ::fdopen(fd, "wb");
    if (!f->stream) {
        int saved = errno;
        ::close(fd);
        f.reset();
        errno = saved;
        return nullptr;
    }
    std::setvbuf(f->stream, nullptr, _IOFBF, STREAM_BUFFER);
    return f;
}

int dbf_write_u8(std::uint32_t value, DbFile& f) { return write_be<1>(f, value & 0xFF); }
int dbf_write_flag(bool value, DbFile& f) { return write_be<1>(f, value ? 1 : 0); }
int dbf_write_u16(std::uint16_t value, DbFile& f) { return write_be<2>(f, value); }
int dbf_write_u32(std::uint32_t value, DbFile& f) { return write_be<4>(f, value); }

int dbf_write_time64(std::uint32_t value, DbFile& f) {
    if (write_be<4>(f, 0) != 0) return -1;
    return write_be<4>(f, value);
}

int dbf_write_str(std::optional<std::string_view> text, DbFile& f) {
    // An absent string and an empty one differ on disk: 00 00 against 00 01 00.
    if (!text) return dbf_write_u16(0, f);
    // The stored length includes the closing zero, so 65534 bytes of text is the most a 16-bit
    // length can hold. "abc" becomes 00 04 61 62 63 00.
    std::size_t n = std::min<std::size_t>(text->size(), 65534);
    if (dbf_write_u16(static_cast<std::uint16_t>(n + 1), f) != 0) return -1;
    if (n && !write_bytes(f, text->data(), n)) return -1;
    return dbf_write_u8(0, f);
}

int dbf_write_block(const void* bytes, std::size_t length, DbFile& f) {
    if (length == 0) return 0;
    return write_bytes(f, bytes, length) ? 0 : -1;
}

