// The Cygnus reader through the carryover program: the example directory's
// document, the fatal errors, the options and the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace {

using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::RunOptions;
using testing_support::TempDir;
using testing_support::xml_problems;

// Runs the converter binary as a child process on directories of Cygnus data files and judges it
// by exit status, standard output and standard error. The tests go through carryover(), which
// builds the command line and sets the child's clock, and most directories are made on the spot by
// CygnusDir from short texts. The converted document is expected on standard output and messages
// on standard error, so the two are compared separately. A run that detects the database type
// announces it before anything else, while a run that is told the type with a +name option does
// not.
const std::string example_dir = std::string(EXAMPLES_DIR) + "/cygnus";
const std::string found = "Found Cygnus 0.2.0 databases\n";

// The arguments are taken by value because the program path is inserted in front of them. Passing
// false for fixed_clock leaves CARRYOVER_NOW unset, so the child falls back on the real time.
ProcessResult carryover(std::vector<std::string> args, bool fixed_clock = true) {
    args.insert(args.begin(), CARRYOVER_BIN);
    RunOptions options;
    // The child inherits this process's environment, which other tests of
    // the same binary may have given a fixed clock.
    ::unsetenv("CARRYOVER_NOW");
    // UnfixedClockStampsTheRealTime looks for this same number in the output, so the two must
    // change together.
    if (fixed_clock) options.env["CARRYOVER_NOW"] = "1166200000";
    return run_process(args, options);
}

// A directory with the three files; each defaults to a bare version line.
struct CygnusDir {
    TempDir dir;
    explicit CygnusDir(const std::string& ns = "NV 3\n", const std::string& cs = "CV 3\n",
                       const std::string& rs = "RV 3\n") {
        // An empty text means the file is not created at all, which is how the missing-file cases
        // are built; a file that exists but is empty cannot be asked for here.
        if (!ns.empty()) dir.write("nickserv.db", ns);
        if (!cs.empty()) dir.write("chanserv.db", cs);
        if (!rs.empty()) dir.write("rootserv.db", rs);
    }
    std::string path() const { return dir.path().string(); }
};

TEST(CygnusProgram, ExampleDirectoryMatchesItsGoldenDocument) {
    ProcessResult r = carryover({example_dir});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, found);
    EXPECT_EQ(r.out,
              read_file(std::string(SOURCE_DIR) + "/tests/converter/readers/golden/cygnus.xml"));
    // Asked separately because equality with the golden file would also hold if both had the same
    // XML defect.
    EXPECT_EQ(xml_problems(r.out), "");
}

TEST(CygnusProgram, VerboseRunNamesEachFile) {
    ProcessResult r = carryover({"-v", example_dir});
    EXPECT_EQ(r.exit_status, 0);
    const std::string steps = found +
                              "Loading nickserv.db...\nLoading chanserv.db...\nLoading rootserv.db...\n"
                              "Data files successfully loaded.\nChecking data integrity...\n"
                              "Writing converted data...\nDone.\nConverted ";
    // Only the start is compared, as what follows "Converted " is left open. Output shorter than
    // steps still fails the comparison, since substr from 0 just returns what there is.
    EXPECT_EQ(r.err.substr(0, steps.size()), steps);
}

// Each case must exit with 1 and leave standard output empty, so a failed load never yields part
// of a document.
TEST(CygnusProgram, FatalErrorsPrintOneMessageAndNoDocument) {
    struct Fatal {
        const char* name;
        std::string ns, cs, rs;
        std::vector<std::string> args;  // before the directory
        std::string err;                // "@" stands for the directory
        bool usage;                     // the usage text follows the message
    };
    // Whether a message starts with the found line shows how far the run got. A bad or missing
    // nickserv.db or chanserv.db still lets detection succeed, but "RV 2" in rootserv.db defeats
    // it. Naming the type skips detection, so the same "RV 2" then reaches the reader, which
    // reports the version itself. Unknown options are reported after the found line, so detection
    // comes before they are parsed.
    const std::vector<Fatal> cases = {
        {"missing nickserv.db",
         "",
         "CV 3\n",
         "RV 3\n",
         {},
         found + "Cannot open @/nickserv.db: No such file or directory\n",
         false},
        {"missing chanserv.db",
         "NV 3\n",
         "",
         "RV 3\n",
         {},
         found + "Cannot open @/chanserv.db: No such file or directory\n",
         false},
        {"bad version in chanserv.db",
         "NV 3\n",
         "CV 2\n",
         "RV 3\n",
         {},
         found + "@/chanserv.db: Bad version number (expected 3, got 2)\n",
         false},
        {"version missing in nickserv.db",
         "CV 3\n",
         "CV 3\n",
         "RV 3\n",
         {},
         found + "@/nickserv.db: Version number missing\n",
         false},
        {"rootserv.db version 2 is not recognised",
         "NV 3\n",
         "CV 3\n",
         "RV 2\n",
         {},
         "Can't determine database type; use +name option\n",
         true},
        {"rootserv.db version 2 chosen by name",
         "NV 3\n",
         "CV 3\n",
         "RV 2\n",
         {"+Cygnus"},
         "@/rootserv.db: Bad version number (expected 3, got 2)\n",
         false},
        {"rootserv.db without version chosen by name",
         "NV 3\n",
         "CV 3\n",
         "RV\n",
         {"+cygnus"},
         "@/rootserv.db: Version number missing\n",
         false},
        {"unknown option",
         "NV 3\n",
         "CV 3\n",
         "RV 3\n",
         {"-bogus"},
         found + "Unrecognized option -bogus\n",
         true},
        {"doubled verbosity is an option",
         "NV 3\n",
         "CV 3\n",
         "RV 3\n",
         {"-vv"},
         found + "Unrecognized option -vv\n",
         true},
    };
    for (const Fatal& c : cases) {
        SCOPED_TRACE(c.name);
        CygnusDir d(c.ns, c.cs, c.rs);
        std::vector<std::string> args = c.args;
        args.push_back(d.path());
        ProcessResult r = carryover(args);
        std::string err = c.err;
        // The directory path is known only once CygnusDir exists, so it is filled in here. Each
        // search starts again from the front, which relies on the path holding no "@" of its own.
        for (auto pos = err.find('@'); pos != std::string::npos; pos = err.find('@'))
            err.replace(pos, 1, d.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        // With usage text the message need only come first; without it the whole of standard error
        // must match, so nothing may follow the message.
        if (c.usage) {
            EXPECT_EQ(r.err.substr(0, err.size()), err);
            EXPECT_NE(r.err.find("Usage: "), std::string::npos);
            // The newlines on both sides make this match a complete line of the list, not a word
            // inside another one.
            EXPECT_NE(r.err.find("\n    cygnus\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, err);
        }
    }
}

TEST(CygnusProgram, OptionsReachTheReader) {
    // By name, detection is skipped; the options drop the zone table and
    // the stored memo limits.
    ProcessResult plain = carryover({example_dir});
    ProcessResult r = carryover({"+cygnus", "-no-timezones", "-reset-memo-limits", example_dir});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* gone : {"<timezone>-300</timezone>", "<timezone>120</timezone>",
                             "<memomax>20</memomax>", "<memomax>5</memomax>"}) {
        // Each element must first be present in the plain run. Otherwise its absence below would
        // prove nothing if the example data lost it.
        EXPECT_NE(plain.out.find(gone), std::string::npos) << gone;
        EXPECT_EQ(r.out.find(gone), std::string::npos) << gone;
    }
    EXPECT_EQ(xml_problems(r.out), "");
}

TEST(CygnusProgram, UnfixedClockStampsTheRealTime) {
    // An EX line carries a mask and no time, so the record's time has to come from the clock.
    CygnusDir d("NV 3\n", "CV 3\n", "RV 3\nEX host.example\n");
    auto before = static_cast<long>(std::time(nullptr));
    ProcessResult r = carryover({d.path()}, false);
    auto after = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(r.exit_status, 0);
    auto at = r.out.find("<time>");
    // Stops here if the tag is absent, because npos + 6 would wrap round to 5 and the number would
    // be read from the wrong place.
    ASSERT_NE(at, std::string::npos);
    // The 6 is the length of "<time>"; stol stops at the "<" of the closing tag.
    long stamped = std::stol(r.out.substr(at + 6));
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);

    r = carryover({d.path()});
    EXPECT_NE(r.out.find("<time>1166200000</time>"), std::string::npos);
}

}  // namespace
