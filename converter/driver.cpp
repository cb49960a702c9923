/*
 * Turns a command line into one conversion run and an exit status. The arguments are parsed into a
 * Settings value, which gives the source directory and perhaps a database type; without a type,
 * each known one is asked in turn whether it recognises the directory. The chosen type then loads
 * the data, the integrity check runs over it, and only after that is the document written to
 * standard output. Progress and errors go to standard error, so they never mix with the document.
 * Failures below the entry point travel as exceptions and become status 1 there.
 */
#include "converter/driver.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "converter/errors.hpp"
#include "converter/fresh_blocks.hpp"
#include "converter/integrity.hpp"
#include "converter/source_type.hpp"
#include "converter/text.hpp"
#include "converter/xml_writer.hpp"

namespace {

std::string usage_text(const std::string& program) {
    std::string text = fmt::format(
        "Usage: {} [-v] [+program-name] [options...] sourcedir\n"
        "The following program names are known:\n",
        program);
    for (const SourceType& t : source_types()) text += fmt::format("    {}\n", t.name);
    text += "See the manual for options available for each database type.\n";
    return text;
}

struct Settings {
    std::optional<std::string> dir;
    int verbosity = 0;
    // Points into the list from source_types(), so that list must stay in place for the whole run.
    const SourceType* chosen = nullptr;
    // Laid out like an argv: the program name first, then the dash options in the order given.
    ReaderOptions options;
};

bool is_help(const std::string& arg) {
    return arg == "-h" || arg == "-?" || arg == "-help" || arg == "--help";
}

// A word without a leading dash or plus is taken as the directory, so an option's value must be in
// the same word: "-x 5 db" fails because "5" and "db" both count as directories.
Settings parse_arguments(int argc, char** argv) {
    Settings s;
    s.options.emplace_back(argv[0] ? argv[0] : "carryover");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-v") {
            ++s.verbosity;
        } else if (is_help(arg)) {
            // The empty message leaves just the usage text to print; asking for help therefore
            // also ends with status 1.
            throw UsageError("");
        } else if (arg[0] == '+') {
            std::string name = arg.substr(1);
            // The last +name wins, and clearing the earlier choice makes an unknown later name an
            // error instead of silently keeping the former one.
            s.chosen = nullptr;
            for (const SourceType& t : source_types()) {
                if (irc_stricmp(t.name, name) == 0) {
                    s.chosen = &t;
                    break;
                }
            }
            if (!s.chosen) throw UsageError("Unknown database type `" + name + "'\n");
        } else if (arg[0] == '-') {
            // Not checked here; the chosen type's load receives it as it stands.
            s.options.push_back(arg);
        } else if (s.dir) {
            throw UsageError("Only one source directory may be specified\n");
        } else {
            s.dir = arg;
        }
    }
    if (!s.dir) throw UsageError("Directory name must be specified\n");
    return s;
}

// The directory as an absolute path, or a fatal error.
std::string absolute_dir(const std::string& dir) {
    if (::access(dir.c_str(), R_OK) != 0) {
        throw FatalError(fmt::format("{}: {}\n", dir, std::strerror(errno)));
    }
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[PATH_BUFFER_SIZE];
    if (!::getcwd(cwd, sizeof cwd)) {
        throw FatalError(fmt::format(
            "Unable to read current directory name: {}\n"
            "Try using an absolute pathname for the source directory.\n",
            std::strerror(errno)));
    }
    // The two added ones are the slash and the final NUL: "/srv" with "db" needs 4 + 1 + 2 + 1 = 8
    // bytes.
    if (std::strlen(cwd) + 1 + dir.size() + 1 > PATH_BUFFER_SIZE) {
        throw FatalError("Source directory pathname too long\n");
    }
    return std::string(cwd) + "/" + dir;
}

int run(int argc, char** argv) {
    Settings s = parse_arguments(argc, argv);
    std::string dir = absolute_dir(*s.dir);

    // The first type that recognises the directory wins, so the order of source_types() matters; a
    // type named with + skips detection.
    if (!s.chosen) {
        for (const SourceType& t : source_types()) {
            if (const char* found = t.detect(dir)) {
                fmt::print(stderr, "Found {} databases\n", found);
                s.chosen = &t;
                break;
            }
        }
        if (!s.chosen) throw UsageError("Can't determine database type; use +name option\n");
    }

    {
        // The block's end joins the helper thread, also when load throws, so it is gone before the
        // integrity check starts.
        FreshBlocks blocks;  // the store's memory made ready beside the loading
        s.chosen->load(dir, s.verbosity, s.options);
    }
    if (s.verbosity > 0) std::fputs("Data files successfully loaded.\nChecking data integrity...\n", stderr);
    check_integrity(stderr);
    if (s.verbosity > 0) std::fputs("Writing converted data...\n", stderr);

    std::string error;
    DocumentCounts counts;
    if (!write_document(stdout, error, &counts)) {
        // A truncated document must not look like a finished conversion.
        fmt::print(stderr, "Error writing the document to standard output: {}\n", error);
        return 1;
    }
    if (s.verbosity > 0) {
        std::fputs("Done.\n", stderr);
        fmt::print(stderr,
                   "Converted {} nickname groups, {} nicknames, {} channels, {} memos, {} news items, {} mask "
                   "records\n",
                   counts.groups, counts.nicks, counts.channels, counts.memos, counts.news, counts.masks);
    }
    return 0;
}

}  // namespace

int carryover_main(int argc, char** argv) {
    install_out_of_memory_handler();
    // A closed pipe must show up as a write error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Worked out before the try because the usage handler needs it, even when argv is empty.
    std::string program = argc > 0 && argv[0] ? argv[0] : "carryover";
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fputs(e.what(), stderr);
        std::fputs(usage_text(program).c_str(), stderr);
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
    }
    return 1;
}
