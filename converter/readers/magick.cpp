/*
 * Runs detection and loading for two packages through one set of code, with the version word as
 * the only difference. Detection compares the word of message.db with each package's constant. The
 * load entry points hand their constant to load_all, which passes it to every step of the table.
 * Each step gives magick_load_file a file name, the version and the matching magick_read_
 * function, which does the parsing.
 */
#include "converter/readers/magick.hpp"

#include <cstdio>
#include <optional>

#include "converter/readers/detect_files.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/text.hpp"

namespace {

// The version word of message.db, the file the two packages are told apart
// by; none when it cannot be read.
std::optional<std::uint32_t> message_version(const std::string& dir) {
    if (!source_path_fits(dir, "message.db")) return std::nullopt;
    DbHandle f = dbf_open_read(source_path(dir, "message.db"));
    if (!f) return std::nullopt;
    std::uint32_t version;
    // A file too short to hold the word gives none, just like one that cannot be opened.
    if (dbf_read_u32(version, *f) != 0) return std::nullopt;
    return version;
}

// The version is a parameter of each step, so one table serves both packages.
struct LoadStep {
    const char* message;
    void (*load)(const std::string& dir, std::int32_t version, std::FILE* diag);
};

// The files in the order they must be read: chan.db, memo.db and sop.db name
// the nicknames of nick.db.
constexpr LoadStep load_steps[] = {
    {"Loading nick.db...\n", magick_load_nick},       {"Loading chan.db...\n", magick_load_chan},
    {"Loading memo.db...\n", magick_load_memo},       {"Loading sop.db...\n", magick_load_sop},
    {"Loading akill.db...\n", magick_load_akill},     {"Loading clone.db...\n", magick_load_clone},
    {"Loading message.db...\n", magick_load_message},
};

void load_all(const std::string& dir, int verbosity, const ReaderOptions& options,
              std::int32_t version) {
    // Checked before the first step, so a rejected option is reported before any file is read.
    if (options.size() > 1) reject_option(options[1]);
    for (const LoadStep& step : load_steps) {
        if (verbosity > 0) std::fputs(step.message, stderr);
        step.load(dir, version, stderr);
    }
}

}  // namespace

const char* magick_detect(const std::string& dir) {
    // An empty optional never equals a value, so an unreadable message.db gives nullptr without a
    // separate test. Word 5 matches here, while word 6 matches only in wrecked_detect.
    return message_version(dir) == std::uint32_t{MAGICK_VERSION} ? "Magick 1.4b2" : nullptr;
}

const char* wrecked_detect(const std::string& dir) {
    return message_version(dir) == std::uint32_t{WRECKED_VERSION} ? "Wrecked 1.2.0" : nullptr;
}

void magick_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    load_all(dir, verbosity, options, MAGICK_VERSION);
}

// The version handed down also picks branches inside the readers: with this one, chan.db has a
// level list behind every channel.
void wrecked_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    load_all(dir, verbosity, options, WRECKED_VERSION);
}

// Has to run before the channels: a founder that nick_find does not know leaves the channel
// without one, and it is then dropped unless forbidden.
void magick_load_nick(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "nick.db", version, magick_read_nick, diag);
}

// The version sets the access scale too: a stored level 20 becomes 10 for Magick but 5 for Wrecked
// before level_convert sees it.
void magick_load_chan(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "chan.db", version, magick_read_chan, diag);
}

void magick_load_memo(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "memo.db", version, magick_read_memo, diag);
}

void magick_load_sop(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "sop.db", version, magick_read_sop, diag);
}

// The akill reader ignores the version, as its records have the same layout in both packages; here
// it serves to check the file.
void magick_load_akill(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "akill.db", version, magick_read_akill, diag);
}

void magick_load_clone(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "clone.db", version, magick_read_clone, diag);
}

void magick_load_message(const std::string& dir, std::int32_t version, std::FILE* diag) {
    magick_load_file(dir, "message.db", version, magick_read_message, diag);
}
