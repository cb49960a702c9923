/*
 * Recognises a PTlink directory by one file and loads its databases by walking a fixed table of
 * steps. Each step prints its message when verbosity is above zero, then runs its loader with
 * stderr for warnings.
 */
#include "converter/readers/ptlink.hpp"

#include <cstdio>

#include "converter/readers/detect_files.hpp"

const char* ptlink_detect(const std::string& dir) {
    return source_file_readable(dir, "vline.db") ? "PTlink" : nullptr;
}

namespace {

struct LoadStep {
    const char* message;
    void (*load)(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag);
};

// The files in the order they must be read: chan.db and oper.db need the
// nicknames.
constexpr LoadStep load_steps[] = {
    {"Loading nick.db...\n", ptlink_load_nick},
    {"Loading chan.db...\n", ptlink_load_chan},
    {"Loading oper.db...\n", [](const std::string& dir, PtlinkPasswordMethods&, std::FILE* diag) {
         // The lambda drops the password methods, which this loader does not take, to fit the
         // table's function type.
         ptlink_load_oper(dir, diag);
     }},
    {"Loading akill.db...\n", [](const std::string& dir, PtlinkPasswordMethods&, std::FILE* diag) {
         ptlink_load_akill(dir, diag);
     }},
    {"Loading news.db...\n", [](const std::string& dir, PtlinkPasswordMethods&, std::FILE* diag) {
         ptlink_load_news(dir, diag);
     }},
};

}  // namespace

void ptlink_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    // The first element is not treated as an option, so a list of one passes.
    if (options.size() > 1) reject_option(options[1]);
    // Declared outside the loop so that what nick.db records is still there for chan.db.
    PtlinkPasswordMethods methods;  // for the whole conversion
    for (const LoadStep& step : load_steps) {
        if (verbosity > 0) std::fputs(step.message, stderr);
        step.load(dir, methods, stderr);
    }
}
