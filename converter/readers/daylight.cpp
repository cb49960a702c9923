/*
 * Recognises the two related packages by one telltale file each and runs the load sequence of the
 * one asked for. Each sequence is a table of steps, a progress message with a loader, which
 * run_steps works through from top to bottom. The order of the rows matters, because later files
 * refer to nicknames and groups that earlier ones put in the store.
 */
#include "converter/readers/daylight.hpp"

#include <cstdio>
#include <span>

#include "converter/readers/detect_files.hpp"

const char* daylight_detect(const std::string& dir) {
    return source_file_readable(dir, "services.conn") ? "Daylight" : nullptr;
}

const char* ircs_detect(const std::string& dir) {
    return source_file_readable(dir, "gline.db") ? "IRCS 1.2" : nullptr;
}

namespace {

// The loader is a plain function pointer, so the lambdas in the tables capture nothing and serve
// to fix the variant argument.
struct LoadStep {
    const char* message;
    void (*load)(const std::string& dir, std::FILE* diag);
};

// The files in the order they must be read: chan.db needs the nicknames, and
// the operator lists need their groups.
constexpr LoadStep daylight_steps[] = {
    {"Loading nick.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_nick(dir, DaylightVariant::daylight, diag); }},
    {"Loading chan.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_chan(dir, DaylightVariant::daylight, diag); }},
    {"Loading oper.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_oper(dir, DaylightVariant::daylight, diag); }},
    {"Loading akill.db...\n", daylight_load_akill},
    {"Loading exception.db...\n", daylight_load_exception},
    {"Loading news.db...\n", daylight_load_news},
};

// The shared files come first, in the same order as above, but with the other variant.
constexpr LoadStep ircs_steps[] = {
    {"Loading nick.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_nick(dir, DaylightVariant::ircs, diag); }},
    {"Loading chan.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_chan(dir, DaylightVariant::ircs, diag); }},
    {"Loading oper.db...\n",
     [](const std::string& dir, std::FILE* diag) { daylight_load_oper(dir, DaylightVariant::ircs, diag); }},
    {"Loading gline.db...\n", ircs_load_gline},
};

void run_steps(std::span<const LoadStep> steps, const std::string& dir, int verbosity,
               const ReaderOptions& options) {
    // The first entry does not count as an option, so a list of one is accepted and the second is
    // the first to be rejected, before any file is read.
    if (options.size() > 1) reject_option(options[1]);
    for (const LoadStep& step : steps) {
        // Verbosity governs the progress messages alone; the loaders' warnings go to stderr at any
        // level.
        if (verbosity > 0) std::fputs(step.message, stderr);
        step.load(dir, stderr);
    }
}

}  // namespace

void daylight_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    run_steps(daylight_steps, dir, verbosity, options);
}

void ircs_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    run_steps(ircs_steps, dir, verbosity, options);
}
