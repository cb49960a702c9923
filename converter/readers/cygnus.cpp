// The Cygnus source type: recognising a Cygnus data directory, the reader
// options, and loading its three files in order.
#include "converter/readers/cygnus.hpp"

#include <fmt/format.h>

#include <cstring>

#include "converter/readers/cygnus_lines.hpp"
#include "converter/text.hpp"

// Options take effect from left to right, so a later one works on what earlier ones left:
// -no-timezones after -tzfile= ends with an empty table. Element 0 is the program name and is
// skipped.
CygnusSettings cygnus_parse_options(const ReaderOptions& options, std::FILE* diag) {
    CygnusSettings s;
    s.timezones = builtin_timezones();
    for (std::size_t i = 1; i < options.size(); ++i) {
        const std::string& opt = options[i];
        // Eight is the length of "-tzfile="; what follows it is the path. A shorter option simply
        // compares unequal.
        if (opt.compare(0, 8, "-tzfile=") == 0) {
            timezone_file_load(opt.substr(8), s.timezones, diag);
        } else if (opt == "-no-timezones") {
            s.timezones = TimeZoneTable{};
        } else if (opt == "-reset-memo-limits") {
            s.reset_memo_limits = true;
        } else {
            reject_option(opt);
        }
    }
    return s;
}

// Reads just the first line, whose first two words must be RV and a number equal to 3. A missing
// or empty file means "not this type" and is no error.
const char* cygnus_detect(const std::string& dir) {
    cygnus::FilePtr f(std::fopen(source_path(dir, "rootserv.db").c_str(), "r"));
    if (!f) return nullptr;
    char buf[1024];
    if (!std::fgets(buf, sizeof buf, f.get())) return nullptr;
    // A private tokenizer: detection must leave the shared splitter alone.
    const char* delims = " \r\n";
    char* save = nullptr;
    char* tag = strtok_r(buf, delims, &save);
    if (!tag || std::strcmp(tag, "RV") != 0) return nullptr;
    char* version = strtok_r(nullptr, delims, &save);
    if (!version || cygnus::c_atoi(version) != 3) return nullptr;
    return "Cygnus 0.2.0";
}

namespace {

using FileReader = void (*)(std::FILE*, const std::string&, const CygnusSettings&);

// These three wrappers give the readers one common signature, so that data_files can hold them.
// Only the nickname reader uses the settings.
void read_nickserv(std::FILE* f, const std::string& path, const CygnusSettings& settings) {
    cygnus_read_nickserv(f, path, settings, stderr);
}
void read_chanserv(std::FILE* f, const std::string& path, const CygnusSettings&) {
    cygnus_read_chanserv(f, path, stderr);
}
void read_rootserv(std::FILE* f, const std::string& path, const CygnusSettings&) {
    cygnus_read_rootserv(f, path, stderr);
}

struct DataFile {
    const char* name;
    FileReader read;
};

// Nicknames first: channels resolve their founders and access entries
// against them.
constexpr DataFile data_files[] = {
    {"nickserv.db", read_nickserv},
    {"chanserv.db", read_chanserv},
    {"rootserv.db", read_rootserv},
};

}  // namespace

void cygnus_load(const std::string& dir, int verbosity, const ReaderOptions& options) {
    // Parsed before any file is opened, so a rejected option stops the load while the store is
    // still untouched by it.
    CygnusSettings settings = cygnus_parse_options(options, stderr);
    for (const DataFile& df : data_files) {
        if (verbosity > 0) fmt::print(stderr, "Loading {}...\n", df.name);
        std::string path = source_path(dir, df.name);
        cygnus::FilePtr f = cygnus::open_data_file(path);
        df.read(f.get(), path, settings);
    }
}
