// The reader of the trircd 4.26 databases: detection, the load sequence and
// the table of the files it reads, each with its accepted version words and
// the function that reads its records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "converter/readers/dbfile.hpp"
#include "converter/source_type.hpp"

/// "trircd-4.26" when cforbid.db begins with the version word 25; nullptr
/// otherwise.
const char* trircd_detect(const std::string& dir);
/// Loads every file of trircd_files(), in that order. Accepts no options.
void trircd_load(const std::string& dir, int verbosity, const ReaderOptions& options);

/// One file of the data directory.
struct TrircdFile {
    const char* name;
    std::int32_t lowest;   // accepted version words, both included
    std::int32_t highest;
    /// Reads the records of an open file positioned behind its version word
    /// into the store; warnings about single records go to diag.
    void (*read)(DbFile& f, std::int32_t version, std::FILE* diag);
};

/// The files in the order they are loaded: nick.db and ajoin.db first, since
/// the channels and operator lists name nicknames.
std::span<const TrircdFile> trircd_files();
/// The entry of trircd_files() with that name, or nullptr.
const TrircdFile* trircd_file(std::string_view name);
/// Opens dir/name with its version check and reads it.
void trircd_load_file(const std::string& dir, const TrircdFile& file, std::FILE* diag = stderr);
