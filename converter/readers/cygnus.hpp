// The Cygnus reader: three line-oriented text files (nickserv.db,
// chanserv.db, rootserv.db) and an optional time-zone file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "converter/source_type.hpp"

/// Maps a Cygnus time-zone index (1-based) to an offset in minutes.
struct TimeZoneTable {
    long count = 0;  // 0: no table at all
    std::unordered_map<long, std::int16_t> offsets;
};

/// What the reader options decide; fresh for every load.
struct CygnusSettings {
    TimeZoneTable timezones;
    bool reset_memo_limits = false;
};

/// The table used when no option replaces it (74 entries).
TimeZoneTable builtin_timezones();

/// The time-zone group value for a Cygnus index: an offset in minutes, or
/// TIMEZONE_DEFAULT for index 0, no table, or an index the table leaves
/// undefined. `in_range` is false for an index outside 1..count (and not 0).
std::int16_t timezone_lookup(const TimeZoneTable& table, long index, bool& in_range);

/// Replaces `table` with the contents of the time-zone file at `path`; on an
/// unopenable file prints a message and keeps `table`. Messages go to diag.
void timezone_file_load(const std::string& path, TimeZoneTable& table, std::FILE* diag = stderr);
/// The same on an open stream (rewound between its two passes).
void timezone_file_read(std::FILE* file, const std::string& path, TimeZoneTable& table,
                        std::FILE* diag = stderr);

/// Applies the reader options in order (the first element is the program
/// name); throws UsageError for an unknown option.
CygnusSettings cygnus_parse_options(const ReaderOptions& options, std::FILE* diag = stderr);

/// "Cygnus 0.2.0" when dir holds a version 3 rootserv.db, else nullptr.
const char* cygnus_detect(const std::string& dir);
/// Loads nickserv.db, chanserv.db and rootserv.db from dir into the store.
void cygnus_load(const std::string& dir, int verbosity, const ReaderOptions& options);

/// Each reads one whole file from an open stream; `path` names it in the
/// warnings, which go to diag. Fatal problems (version line) throw FatalError.
void cygnus_read_nickserv(std::FILE* file, const std::string& path, const CygnusSettings& settings,
                          std::FILE* diag = stderr);
void cygnus_read_chanserv(std::FILE* file, const std::string& path, std::FILE* diag = stderr);
void cygnus_read_rootserv(std::FILE* file, const std::string& path, std::FILE* diag = stderr);
