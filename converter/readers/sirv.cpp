/*
 * Recognises three related database packages by which files a directory holds and by the version
 * word of one of them, then loads a package by walking its table of steps. Each table entry pairs
 * a progress message with a loader, and run_steps calls them strictly in table order because later
 * files look up nicknames stored by earlier ones. Loaders that take no family are wrapped in
 * adapters so that they fit the same table.
 */
#include "converter/readers/sirv.hpp"

#include <cstdio>
#include <span>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/detect_files.hpp"
#include "converter/text.hpp"

namespace {

// The version word at the start of dir/name, if the file opens and has one.
bool version_word(const std::string& dir, const char* name, std::uint32_t& version) {
    // A path that would be cut counts as a missing file, as it might otherwise open something
    // else.
    if (!source_path_fits(dir, name)) return false;
    DbHandle f = dbf_open_read(source_path(dir, name));
    // Callers may look at `version` only after a true result, as they leave it uninitialised.
    return f && dbf_read_u32(version, *f) == 0;
}

struct LoadStep {
    const char* message;
    // One signature for all steps; a loader's default `diag` argument does not carry over to a
    // function pointer, so the caller must pass it.
    void (*load)(const std::string& dir, SirvFamily family, std::FILE* diag);
};

// Adapters for the loaders that serve one package only.
void os_sa(const std::string& dir, SirvFamily, std::FILE* diag) { sirv_load_os_sa(dir, diag); }
void os_sop(const std::string& dir, SirvFamily, std::FILE* diag) { sirv_load_os_sop(dir, diag); }
void admin(const std::string& dir, SirvFamily, std::FILE* diag) { auspice_load_admin(dir, diag); }
void gline(const std::string& dir, SirvFamily, std::FILE* diag) { bolivia_load_gline(dir, diag); }
void qline(const std::string& dir, SirvFamily, std::FILE* diag) { bolivia_load_qline(dir, diag); }
void zline(const std::string& dir, SirvFamily, std::FILE* diag) { bolivia_load_zline(dir, diag); }

constexpr LoadStep NICK = {"Loading nick.db...\n", sirv_load_nick};
constexpr LoadStep CHAN = {"Loading chan.db...\n", sirv_load_chan};
constexpr LoadStep MEMO = {"Loading memo.db...\n", sirv_load_memo};
constexpr LoadStep AKILL = {"Loading akill.db...\n", sirv_load_akill};
constexpr LoadStep TRIGGER = {"Loading trigger.db...\n", sirv_load_trigger};

// The files of each package in the order they must be read: chan.db and
// the lists need the nicknames.
constexpr LoadStep sirv_steps[] = {
    NICK, CHAN, MEMO, {"Loading os_sa.db...\n", os_sa}, {"Loading os_sop.db...\n", os_sop}, AKILL, TRIGGER,
};
constexpr LoadStep auspice_steps[] = {
    NICK, CHAN, MEMO, {"Loading admin.db...\n", admin}, AKILL, TRIGGER,
};
constexpr LoadStep bolivia_steps[] = {
    NICK,
    CHAN,
    MEMO,
    AKILL,
    TRIGGER,
    {"Loading gline.db...\n", gline},
    {"Loading qline.db...\n", qline},
    {"Loading zline.db...\n", zline},
};

void run_steps(std::span<const LoadStep> steps, SirvFamily family, const std::string& dir, int verbosity,
               const ReaderOptions& options) {
    // Options are settled before the first loader runs, so a refused one leaves the store
    // untouched by these steps. The first element passes without a look.
    if (options.size() > 1) reject_option(options[1]);
    for (const LoadStep& step : steps) {
        if (verbosity > 0) std::fputs(step.message, stderr);
        step.load(dir, family, stderr);
    }
}

}  // namespace

const char* auspice_detect(const std::string& dir) {
    std::uint32_t version;
    // `version` is set whenever the switch is reached, because || returns early if either file
    // fails.
    if (!source_file_readable(dir, "admin.db") || !version_word(dir, "chan.db", version)) return nullptr;
    switch (version) {
        case 7: return "Auspice 2.5.x";
        case 8: return "Auspice 2.6/2.7";
        default: return nullptr;
    }
}

const char* bolivia_detect(const std::string& dir) {
    return source_file_readable(dir, "jupenick.db") ? "Bolivia" : nullptr;
}

const char* sirv_detect(const std::string& dir) {
    // The other two packages are ruled out first, since the version of trigger.db alone would not
    // tell them apart from this one.
    if (auspice_detect(dir) || bolivia_detect(dir)) return nullptr;
    std::uint32_t version;
    if (!version_word(dir, "trigger.db", version)) return nullptr;
    switch (version) {
        case 5: return "SirvNET 1.x";
        case 6: return "SirvNET 2.0.0-2.2.0";
        case 7: return "SirvNET 2.2.1-2.8.0";
        case 8: return "SirvNET 2.9.0";
        default: return nullptr;
    }
}

void sirv_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    run_steps(sirv_steps, SirvFamily::sirv, dir, verbosity, options);
}

void auspice_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    run_steps(auspice_steps, SirvFamily::auspice, dir, verbosity, options);
}

void bolivia_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    run_steps(bolivia_steps, SirvFamily::bolivia, dir, verbosity, options);
}
