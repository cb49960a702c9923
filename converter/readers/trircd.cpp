/*
 * Drives the load from one table whose rows pair a file with its version bounds and reader
 * function. Loading walks the rows in order, and each file is opened, version-checked, read and
 * closed before the next. Detection stands apart and looks only at the first word of cforbid.db.
 */
#include "converter/readers/trircd.hpp"

#include <fmt/format.h>

#include "converter/readers/detect_files.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/records.hpp"
#include "converter/text.hpp"

namespace {

constexpr std::uint32_t CFORBID_VERSION = 25;

// Before version 23 the line files kept no times.
constexpr std::int32_t VERSION_LINE_TIMES = 23;

// akill.db and exclude.db always keep the times.
template <int Type>
void read_bans(DbFile& f, std::int32_t, std::FILE*) {
    trircd_read_masks(f, Type, true);
}

// The mask type is a template argument because a table row holds a plain function pointer, which
// cannot carry it.
template <int Type>
void read_lines(DbFile& f, std::int32_t version, std::FILE*) {
    // Version 22 reads without times, 23 to 25 with them.
    trircd_read_masks(f, Type, version >= VERSION_LINE_TIMES);
}

// nick.db must precede ajoin.db, whose records are dropped when no group has their nickname as its
// main one.
constexpr TrircdFile files[] = {
    {"nick.db", 22, 25, trircd_read_nick},
    {"ajoin.db", 25, 25, trircd_read_ajoin},
    {"chan.db", 22, 25, trircd_read_chan},
    {"cforbid.db", 25, 25, trircd_read_cforbid},
    {"oper.db", 22, 25, trircd_read_oper},
    {"akill.db", 22, 25, read_bans<MD_AKILL>},
    {"exclude.db", 22, 25, read_bans<MD_EXCLUSION>},
    {"exception.db", 22, 25, trircd_read_exceptions},
    {"news.db", 22, 25, trircd_read_news},
    {"sgline.db", 22, 25, read_lines<MD_SGLINE>},
    {"sqline.db", 22, 25, read_lines<MD_SQLINE>},
    {"szline.db", 22, 25, read_lines<MD_SZLINE>},
};

}  // namespace

const char* trircd_detect(const std::string& dir) {
    if (!source_path_fits(dir, "cforbid.db")) return nullptr;
    DbHandle f = dbf_open_read(source_path(dir, "cforbid.db"));
    if (!f) return nullptr;
    std::uint32_t version;
    // The read is tested first, since a failed one may leave the version unset.
    if (dbf_read_u32(version, *f) != 0 || version != CFORBID_VERSION) return nullptr;
    return "trircd-4.26";
}

std::span<const TrircdFile> trircd_files() { return files; }

const TrircdFile* trircd_file(std::string_view name) {
    for (const TrircdFile& file : files) {
        // Points into the static table, so it stays valid and the caller must not free it.
        if (name == file.name) return &file;
    }
    return nullptr;
}

void trircd_load_file(const std::string& dir, const TrircdFile& file, std::FILE* diag) {
    std::int32_t version = 0;
    DbHandle f = dbf_open_source(dir, file.name, file.lowest, file.highest, &version);
    file.read(*f, version, diag);
    dbf_close(f);
}

void trircd_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    // The first entry is let through; a second is rejected before any file is opened.
    if (options.size() > 1) reject_option(options[1]);
    for (const TrircdFile& file : files) {
        if (verbosity > 0) fmt::print(stderr, "Loading {}...\n", file.name);
        trircd_load_file(dir, file, stderr);
    }
}
