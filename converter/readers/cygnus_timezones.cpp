// The time-zone table: the built-in one and the optional time-zone file.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "converter/readers/cygnus.hpp"
#include "converter/readers/cygnus_lines.hpp"
#include "converter/records.hpp"
#include "converter/text.hpp"

namespace {

// Offsets in minutes of Cygnus's own zone list, index 1 first.
constexpr std::int16_t builtin_offsets[] = {
    -720, -660, -600, -600, -600, -540, -540, -540, -480, -480, -480, -420, -420, -360, -360,
    -300, -300, -240, -240, -240, -210, -210, -180, -180, -180, -150, -120, -60,  0,    0,
    0,    0,    0,    60,   60,   60,   60,   60,   60,   60,   60,   120,  120,  120,  120,
    120,  120,  120,  180,  180,  180,  180,  210,  240,  300,  330,  360,  390,  420,  480,
    480,  480,  480,  540,  540,  570,  600,  600,  630,  660,  720,  720,  720,  780,
};
// Indices are positions in the list, so an entry lost or added while editing would shift each zone
// after it; this stops the build if the length changes.
static_assert(std::size(builtin_offsets) == 74);

// The limits are 12 hours behind and 13 hours ahead, the same extremes as -720 and 780 minutes in
// the built-in list.
constexpr long MIN_OFFSET_SECONDS = -43200;
constexpr long MAX_OFFSET_SECONDS = 46800;

}  // namespace

TimeZoneTable builtin_timezones() {
    TimeZoneTable t;
    t.count = static_cast<long>(std::size(builtin_offsets));
    // The array starts at 0 but zone indices at 1, so index 1 gets -720 and index 74 gets 780.
    for (long i = 0; i < t.count; ++i) t.offsets[i + 1] = builtin_offsets[i];
    return t;
}

std::int16_t timezone_lookup(const TimeZoneTable& table, long index, bool& in_range) {
    in_range = true;
    // Index 0 and an empty table count as "no zone set", not as errors, so in_range stays true and
    // the caller prints no warning.
    if (index == 0 || table.count == 0) return TIMEZONE_DEFAULT;
    if (index < 1 || index > table.count) {
        in_range = false;
        return TIMEZONE_DEFAULT;
    }
    // A file may leave indices undefined; those mean "not set".
    auto it = table.offsets.find(index);
    return it == table.offsets.end() ? TIMEZONE_DEFAULT : it->second;
}

void timezone_file_read(std::FILE* file, const std::string& path, TimeZoneTable& table,
                        std::FILE* diag) {
    fmt::print(diag, "Using time zone file `{}'.\n", path);
    // The old table is dropped before reading, so zones are never mixed from two sources; after an
    // empty file, each lookup gives the default.
    table = TimeZoneTable{};

    char buf[1024];
    long count = 0;
    // The first pass finds the highest leading number, which becomes the table's size. Indices 1,
    // 2 and 5 give a count of 5, with 3 and 4 left undefined.
    while (std::fgets(buf, sizeof buf, file)) {
        long v = cygnus::c_atoi(buf);
        if (v > count) count = v;
    }
    if (count <= 0) {
        fmt::print(diag, "Warning: time zone file `{}' is empty\n", path);
        return;
    }
    table.count = count;
    std::rewind(file);

    int line = 0;
    while (std::fgets(buf, sizeof buf, file)) {
        ++line;
        const char* delims = " \t\r\n";
        char* f1 = split_field(buf, delims);
        char* f4 = nullptr;
        // The index is the first field and the offset the fourth; the two between are skipped. On
        // a shorter line f4 stays null, which parse_signed turns into no value and so into the
        // format warning.
        if (f1 && split_field(nullptr, delims) && split_field(nullptr, delims))
            f4 = split_field(nullptr, delims);
        auto index = cygnus::parse_signed(f1);
        auto offset = cygnus::parse_signed(f4);
        if (!index || !offset) {
            fmt::print(diag, "Warning: invalid format in time zone file `{}' line {}\n", path,
                       line);
        } else if (*index < 1 || *index > count) {
            fmt::print(diag, "Warning: invalid time zone index in time zone file `{}' line {}\n",
                       path, line);
        } else if (*offset < MIN_OFFSET_SECONDS || *offset > MAX_OFFSET_SECONDS) {
            fmt::print(diag,
                       "Warning: time zone offset out of range in time zone file `{}' line {}\n",
                       path, line);
        } else {
            // The file gives seconds and the table keeps minutes: 19800 becomes 330. The range
            // check keeps the result within -720 to 780, and a repeated index takes its last
            // offset.
            table.offsets[*index] = static_cast<std::int16_t>(*offset / 60);
        }
    }
}

void timezone_file_load(const std::string& path, TimeZoneTable& table, std::FILE* diag) {
    cygnus::FilePtr f(std::fopen(path.c_str(), "r"));
    // A missing file is not fatal, unlike in open_data_file: the caller's table stays as it was.
    if (!f) {
        fmt::print(diag, "Cannot open time zone file `{}': {}\n", path, std::strerror(errno));
        return;
    }
    timezone_file_read(f.get(), path, table, diag);
}
