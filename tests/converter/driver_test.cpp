#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/source_type.hpp"
#include "testdata/epona_samples.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::RunOptions;
using testing_support::TempDir;

ProcessResult carryover(std::vector<std::string> args, const fs::path& cwd = {}) {
    // The program path becomes argument 0, so the callers list only the real arguments.
    args.insert(args.begin(), CARRYOVER_BIN);
    RunOptions options;
    options.cwd = cwd;
    // A fixed clock, so that two runs over the same input give the same document.
    options.env["CARRYOVER_NOW"] = "1000000000";
    return run_process(args, options);
}

// Builds the expected text from the same source_types() table that the program offers, so a newly
// added type appears here in table order without an edit.
std::string usage() {
    std::string text = std::string("Usage: ") + CARRYOVER_BIN +
                       " [-v] [+program-name] [options...] sourcedir\n"
                       "The following program names are known:\n";
    // The type names are listed in the order of the table, so sorting either side alone would
    // break the comparison.
    for (const SourceType& t : source_types()) text += std::string("    ") + t.name + "\n";
    return text + "See the manual for options available for each database type.\n";
}

// Each case must leave standard output empty, since a caller may have redirected it to the
// document.
TEST(Driver, CommandLineErrorsPrintTheirMessageAndTheUsage) {
    TempDir tmp;
    std::string dir = tmp.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An empty message means that the usage stands alone, as for the help options. The temporary
    // directory is empty, so in the last case the path is accepted and only the detection fails.
    const std::vector<Case> cases = {
        {{}, "Directory name must be specified\n"},
        {{"-v", "-v"}, "Directory name must be specified\n"},
        {{dir, dir}, "Only one source directory may be specified\n"},
        {{"+nosuchpackage", dir}, "Unknown database type `nosuchpackage'\n"},
        {{"-h", dir}, ""},
        {{dir, "-?"}, ""},
        {{"-help"}, ""},
        {{"--help", dir}, ""},
        {{dir}, "Can't determine database type; use +name option\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = carryover(c.args);
        // The joined arguments label a failure, as all cases share the same checks.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exit_status, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, c.message + usage()) << shown;
    }
}

TEST(Driver, UnreadableDirectoryGivesTheSystemError) {
    ProcessResult r = carryover({"/nonexistent/source"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so this also shows that no usage text follows,
    // unlike after a command line error.
    EXPECT_EQ(r.err, "/nonexistent/source: No such file or directory\n");
}

// A working directory of exactly `length` characters below a temporary one.
fs::path deep_dir(const fs::path& base, std::size_t length) {
    fs::path p = base;
    while (p.string().size() < length) {
        // One character is set aside for the slash that `/=` adds; parts of 200 characters stay
        // below the usual limit of 255 for one name.
        std::size_t room = length - p.string().size() - 1;
        p /= std::string(std::min<std::size_t>(room, 200), 'd');
        // With 798 of 1000 characters used, room is 201, and the slash and 200 letters lead to
        // 999. A further part would need a slash and at least one letter, so the last character is
        // added to this name instead.
        if (p.string().size() + 1 == length) p += "e";  // never leave exactly one to fill
        fs::create_directory(p);
    }
    return p;
}

// Tests both sides of the limit: the joined path, its slash and the closing NUL may take 1024
// bytes, not 1025.
TEST(Driver, RelativeDirectoryMustFitThePathBuffer) {
    TempDir tmp;
    fs::path cwd = deep_dir(tmp.path(), 1000);
    // The sums below hold only for this exact length, so the test stops if the directory came out
    // differently.
    ASSERT_EQ(cwd.string().size(), 1000u);
    std::string fits(22, 'a');  // 1000 + 1 + 22 + 1 = 1024
    std::string longer(23, 'b');
    fs::create_directory(cwd / fits);
    fs::create_directory(cwd / longer);

    ProcessResult ok = carryover({fits}, cwd);
    EXPECT_EQ(ok.exit_status, 1);
    // The detection message proves that the path passed the length check, for the directory is
    // empty and nothing can be detected in it. rfind with position 0 matches at the start only,
    // which leaves the usage text after it unchecked.
    EXPECT_EQ(ok.err.rfind("Can't determine database type; use +name option\n", 0), 0u) << ok.err;

    ProcessResult refused = carryover({longer}, cwd);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "Source directory pathname too long\n");
    EXPECT_EQ(refused.out, "");
}

}  // namespace

namespace {

const std::string anope_dir = std::string(EXAMPLES_DIR) + "/anope";

TEST(Driver, VerboseRunReportsEachStepOnStandardError) {
    ProcessResult r = carryover({anope_dir, "-v"});  // -v after the directory still counts
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(testing_support::xml_problems(r.out), "");
    // Detection asks the table in order: anope comes first and shares its
    // detection with epona.
    EXPECT_EQ(r.err.rfind("Found Epona/Anope 1.4.1+ databases\nLoading nick.db...\n", 0), 0u)
        << r.err;
    const char* steps[] = {"Data files successfully loaded.\nChecking data integrity...\n",
                           "Writing converted data...\n", "Done.\n"};
    // Each search starts where the previous step was found, so the messages must appear in this
    // order, while others may stand between them.
    std::size_t at = 0;
    for (const char* step : steps) {
        std::size_t found = r.err.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " in " << r.err;
        at = found;
    }
    // The last line sums up what the document holds.
    auto count = [&](std::string_view tag) {
        std::size_t n = 0;
        // Counts opening tags only. The closing bracket in a tag such as "<memo>" keeps longer
        // element names out, and "<maskdata " ends in a space because attributes follow.
        for (std::size_t at = r.out.find(tag); at != std::string::npos; at = r.out.find(tag, at + 1)) ++n;
        return n;
    };
    const std::string summary = fmt::format(
        "Done.\nConverted {} nickname groups, {} nicknames, {} channels, {} memos, {} news items, {} mask "
        "records\n",
        count("<nickgroupinfo>"), count("<nickinfo>"), count("<channelinfo>"), count("<memo>"), count("<news>"),
        count("<maskdata "));
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(r.err.size(), summary.size());
    EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
    // The sample holds some of every kind, so a count that stays 0 shows.
    for (std::string_view tag : {"<nickgroupinfo>", "<nickinfo>", "<channelinfo>", "<memo>", "<news>", "<maskdata "})
        EXPECT_GT(count(tag), 0u) << tag;
}

TEST(Driver, QuietRunPrintsNoSummary) {
    ProcessResult r = carryover({anope_dir});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("Converted "), std::string::npos) << r.err;
}

// The upper-case name shows that case does not matter. The missing "databases" line tells that
// detection was skipped, as that line is printed even without -v, which the -vv run below shows.
TEST(Driver, NamedSourceTypeSkipsDetectionAndPassesOptionsToTheReader) {
    ProcessResult quiet = carryover({"+EPONA", anope_dir});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find(" databases\n"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("Loading"), std::string::npos) << quiet.err;

    // -vv is not the driver's: it reaches the reader, which knows no options.
    ProcessResult rejected = carryover({"-vv", anope_dir});
    EXPECT_EQ(rejected.exit_status, 1);
    EXPECT_EQ(rejected.out, "");
    EXPECT_EQ(rejected.err.rfind(
                  "Found Epona/Anope 1.4.1+ databases\nUnrecognized option -vv\nUsage: ", 0),
              0u)
        << rejected.err;

    // A later +name replaces an earlier one.
    ProcessResult replaced = carryover({"+nosuch", anope_dir});
    EXPECT_EQ(replaced.exit_status, 1);
    ProcessResult last = carryover({"+epona", "+anope", anope_dir});
    EXPECT_EQ(last.exit_status, 0) << last.err;
    // Both names lead to the same document; the comparison relies on the fixed clock.
    EXPECT_EQ(last.out, quiet.out);
}

TEST(Driver, DocumentThatCannotBeWrittenEndsWithStatusOne) {
    RunOptions options;
    // On Linux every write to /dev/full fails for lack of space, so the conversion itself succeeds
    // and only the output fails. The clock is not fixed here because no document is compared.
    options.stdout_path = "/dev/full";
    ProcessResult r = run_process({CARRYOVER_BIN, anope_dir}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(
        r.err.find("Error writing the document to standard output: No space left on device\n"),
        std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// The first CPU this process may run on.
int first_allowed_cpu() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) return cpu;
    }
    return 0;
}

TEST(Driver, LargeStoreGivesTheSameDocumentOnOneCpuAndFailsWholeOnAFullDisk) {
    // Large enough for the writer to format with threads where there are
    // several CPUs, and to take its one-thread path when it may use one.
    TempDir tmp;
    std::string dir = tmp.path().string();
    epona_write_bulk(dir, 2000, 200);
    ProcessResult many = carryover({dir});
    ASSERT_EQ(many.exit_status, 0) << many.err;
    EXPECT_EQ(testing_support::xml_problems(many.out), "");
    RunOptions pinned;
    pinned.env["CARRYOVER_NOW"] = "1000000000";
    ProcessResult single =
        run_process({"taskset", "-c", std::to_string(first_allowed_cpu()), CARRYOVER_BIN, dir}, pinned);
    ASSERT_EQ(single.exit_status, 0) << single.err;
    EXPECT_TRUE(single.out == many.out);
    EXPECT_EQ(single.err, many.err);

    RunOptions full;
    full.stdout_path = "/dev/full";
    ProcessResult r = run_process({CARRYOVER_BIN, dir}, full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("Error writing the document to standard output: No space left on device\n"),
              std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// Into a regular file the document is written by several threads at their
// offsets: it must come out as written in order, from where the file's
// offset stood, leaving the offset after it for whoever writes next.
TEST(Driver, DocumentIntoAFileLandsWholeWhereTheFileStoodAndFailsWholeWhenTheFileIsLimited) {
    TempDir tmp;
    std::string dir = (tmp.path() / "db").string();
    fs::create_directory(dir);
    epona_write_bulk(dir, 4000, 400);
    ProcessResult piped = carryover({dir});
    ASSERT_EQ(piped.exit_status, 0) << piped.err;

    std::string file = (tmp.path() / "out.xml").string();
    RunOptions shell;
    shell.env["CARRYOVER_NOW"] = "1000000000";
    shell.stdout_path = file;
    ProcessResult r = run_process(
        {"/bin/sh", "-c", "echo head; \"$0\" \"$1\"; status=$?; echo tail; exit $status", CARRYOVER_BIN, dir},
        shell);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, piped.err);
    EXPECT_TRUE(testing_support::read_file(file) == "head\n" + piped.out + "tail\n");

    // A file size limit, with its signal ignored, makes a write fail (EFBIG)
    // part way through.
    RunOptions limited;
    limited.stdout_path = file;
    ProcessResult big = run_process({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$1\"", CARRYOVER_BIN, dir},
                                    limited);
    EXPECT_EQ(big.exit_status, 1);
    EXPECT_NE(big.err.find("Error writing the document to standard output: File too large\n"), std::string::npos)
        << big.err;
}

}  // namespace
