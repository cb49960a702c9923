// Fuzz target: the binary primitives. The first bytes of the input choose a
// sequence of reads, the rest is the file they read; every value read is
// written again and must read back the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "testdata/dbfile_write.hpp"

namespace {

void remove_scratch();

const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-dbfile-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const bool registered = std::atexit(remove_scratch) == 0;
    (void)registered;
    return dir;
}

// Runs before the path's own destructor: it was registered after the path
// was made.
void remove_scratch() {
    std::remove((scratch_dir() + "/in.db").c_str());
    std::remove((scratch_dir() + "/out.db").c_str());
    ::rmdir(scratch_dir().c_str());
}

using Value = std::variant<std::int32_t, std::uint16_t, std::uint32_t, Text>;

constexpr std::size_t MAX_OPS = 16;

// Reads one value of kind `op`; false at the end of the data.
bool read_one(int op, DbFile& f, Value& out) {
    switch (op) {
        case 0: {
            std::int32_t v = -1;
            if (dbf_read_u8(v, f) != 0) return false;
            if (v < 0 || v > 255) std::abort();
            out = v;
            return true;
        }
        case 1: {
            std::int32_t v = -1;
            if (dbf_read_flag(v, f) != 0) return false;
            if (v != 0 && v != 1) std::abort();
            out = v;
            return true;
        }
        case 2: {
            std::uint16_t v = 0;
            if (dbf_read_u16(v, f) != 0) return false;
            out = v;
            return true;
        }
        case 3: {
            std::uint32_t v = 0;
            if (dbf_read_u32(v, f) != 0) return false;
            out = v;
            return true;
        }
        default: {
            Text v;
            if (dbf_read_str(v, f) != 0) return false;
            out = v;
            return true;
        }
    }
}

int write_one(int op, const Value& v, DbFile& f) {
    switch (op) {
        case 0: return dbf_write_u8(static_cast<std::uint32_t>(std::get<std::int32_t>(v)), f);
        case 1: return dbf_write_flag(std::get<std::int32_t>(v) != 0, f);
        case 2: return dbf_write_u16(std::get<std::uint16_t>(v), f);
        case 3: return dbf_write_u32(std::get<std::uint32_t>(v), f);
        default: return dbf_write_str(std::get<Text>(v), f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t nops = size < MAX_OPS ? size : MAX_OPS;
    std::vector<int> ops;
    for (std::size_t i = 0; i < nops; ++i) ops.push_back(data[i] % 5);
    const std::string in = scratch_dir() + "/in.db";
    const std::string out = scratch_dir() + "/out.db";
    std::FILE* raw = std::fopen(in.c_str(), "wb");
    if (!raw) std::abort();
    if (size > nops) std::fwrite(data + nops, 1, size - nops, raw);
    std::fclose(raw);

    DbHandle r = dbf_open(in, "r", 0);
    DbHandle w = dbf_open(out, "w", 0x12345678);
    if (!r || !w) std::abort();
    std::vector<Value> values;
    for (int op : ops) {
        Value v;
        if (!read_one(op, *r, v)) break;
        if (write_one(op, v, *w) != 0) std::abort();
        // The writer keeps at most 65534 bytes of a text.
        if (auto* t = std::get_if<Text>(&v); t && *t && (*t)->size() > 65534) (*t)->resize(65534);
        values.push_back(v);
    }
    if (dbf_remaining(*r) > size) std::abort();
    dbf_close(r);
    if (dbf_close(w) != 0) std::abort();

    DbHandle back = dbf_open_source(scratch_dir(), "out.db", 0x12345678, 0x12345678);
    for (std::size_t i = 0; i < values.size(); ++i) {
        Value v;
        if (!read_one(ops[i], *back, v) || v != values[i]) std::abort();
    }
    Value extra;
    if (read_one(0, *back, extra)) std::abort();  // nothing beyond what was written
    dbf_close(back);
    return 0;
}
