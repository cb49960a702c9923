// The sample directories examples/sirv, sirv-2.8, auspice, auspice-2.5 and
// bolivia: the generator still writes them byte for byte, and the program
// converts each into its reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/sirv_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

const std::string ENCRYPTED =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n";
const std::string FOUNDERS =
    "Warning: Founder Zed for channel #oldclub not found\n"
    "Warning: Founder Spammer for channel #spam is a forbidden nick\n";
// Reuses the two strings above, so it must stay below them: globals in one file are initialised
// from top to bottom. The pieces follow the order in which the warnings are expected, with the
// founder warnings between the successor and nickgroup ones.
const std::string AUSPICE_WARNINGS = ENCRYPTED +
    "Warning: dropping nick Ghost linked to nonexistent nick Nobody\n"
    "Warning: dropping nick Loop with circular link\n"
    "Warning: Successor Nobody for channel #dev not found, clearing\n"
    "Warning: Successor Spammer for channel #games is a forbidden nick, clearing\n"
    "Warning: Successor Carol for channel #help is the same as the founder, clearing\n" +
    FOUNDERS +
    "BUG: Nickgroup 125317447 contains nonexistent nickname Ghost!  Removing nickname from group.\n"
    "BUG: Nickgroup 3781036 contains nonexistent nickname Loop!  Removing nickname from group.\n";

struct Expected {
    const char* dir;
    // Two rows spell the name in another case (+SIRV, +Auspice), so the table also pins that case
    // does not matter in the option.
    const char* option;  // the +name form
    const char* found;   // what detection says
    std::string warnings;
};

// The found text is the same whether the type is detected or named. Both +sirv and +SIRV therefore
// still have to report the version range that belongs to their own directory.
const Expected expected[] = {
    {"sirv", "+sirv", "SirvNET 2.9.0", ENCRYPTED + FOUNDERS},
    {"sirv-2.8", "+SIRV", "SirvNET 2.2.1-2.8.0", ENCRYPTED + FOUNDERS},
    {"auspice", "+auspice", "Auspice 2.6/2.7", AUSPICE_WARNINGS},
    {"auspice-2.5", "+Auspice", "Auspice 2.5.x", AUSPICE_WARNINGS},
    {"bolivia", "+bolivia", "Bolivia", ENCRYPTED + FOUNDERS},
};

TEST(SirvSample, GeneratorWritesTheShippedFiles) {
    for (const SirvExample& e : SIRV_EXAMPLES) {
        // A new directory per sample keeps files of an earlier sample out of the count below.
        testing_support::TempDir dir;
        sirv_write(dir.path().string(), sirv_sample(e.family, e.version));
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            ++files;
            fs::path shipped = fs::path(EXAMPLES_DIR) / e.dir / entry.path().filename();
            EXPECT_EQ(read_file(entry.path()), read_file(shipped)) << shipped;
        }
        // The loop above walks the generated files, so a shipped file that the generator does not
        // write would go unnoticed there. Comparing the two counts catches it.
        std::size_t shipped_files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(EXAMPLES_DIR) / e.dir)) ++shipped_files;
        EXPECT_EQ(files, shipped_files) << e.dir;
    }
}

// Names a run as "<example> detected" or "<example> named".
std::string detected_or_named(const std::string& type, const std::string& dir) {
    // An empty type stands for the detection run: "" with .../sirv gives "sirv detected", "+sirv"
    // gives "sirv named".
    return fs::path(dir).filename().string() + (type.empty() ? " detected" : " named");
}

TEST(SirvSample, ConvertsToTheGoldenDocument) {
    for (const Expected& e : expected) {
        // The empty option runs detection and the second one names the type. Both runs must give
        // the same messages and the same golden document.
        golden_testing::expect_golden_conversions(fs::path(EXAMPLES_DIR) / e.dir, e.dir, {"", e.option},
                                                  "Found " + std::string(e.found) + " databases\n", e.warnings,
                                                  detected_or_named);
    }
}

}  // namespace
