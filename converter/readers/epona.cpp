/*
 * Recognises a data directory by the version word at the start of chan.db, and loads one by
 * walking a fixed table of per-file loaders. Detection reads that single word and leaves the store
 * alone. The loaders pass data to each other only through the store, which is why the table's
 * order matters.
 */
#include "converter/readers/epona.hpp"

#include <cstdio>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/detect_files.hpp"
#include "converter/text.hpp"

const char* epona_detect(const std::string& dir) {
    // bot.db only has to be readable, its content is not looked at; chan.db needs just the length
    // test, as a failed open is handled below.
    if (!source_file_readable(dir, "bot.db") || !source_path_fits(dir, "chan.db")) return nullptr;
    DbHandle f = dbf_open_read(source_path(dir, "chan.db"));
    if (!f) return nullptr;
    std::uint32_t version;
    if (dbf_read_u32(version, *f) != 0) return nullptr;
    switch (version) {
        case 14: return "Epona 1.3.x";
        case 15: return "Epona 1.4.0";
        case 16: return "Epona/Anope 1.4.1+";
        default: return nullptr;
    }
}

namespace {

struct LoadStep {
    const char* message;
    void (*load)(const std::string& dir, std::FILE* diag);
};

// The files in the order they must be read: chan.db needs the nicknames.
constexpr LoadStep load_steps[] = {
    {"Loading nick.db...\n", epona_load_nick},
    {"Loading chan.db...\n", epona_load_chan},
    {"Loading oper.db...\n", epona_load_oper},
    {"Loading exception.db...\n", epona_load_exception},
    {"Loading news.db...\n", epona_load_news},
};

}  // namespace

void epona_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    // A list of one entry passes without a look at that entry; from two on, the second is the one
    // rejected.
    if (options.size() > 1) reject_option(options[1]);
    for (const LoadStep& step : load_steps) {
        if (verbosity > 0) std::fputs(step.message, stderr);
        // Verbosity silences only the progress lines: warnings go to stderr at any level.
        step.load(dir, stderr);
    }
}
