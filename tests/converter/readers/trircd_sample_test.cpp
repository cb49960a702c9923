// The sample directory examples/trircd: the generator still writes it byte
// for byte, and the program converts it into the reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/trircd_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

// EXAMPLES_DIR comes from the build, so the test does not depend on the working directory.
const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "trircd";

TEST(TrircdSample, GeneratorWritesTheShippedFiles) {
    testing_support::TempDir dir;
    // The output goes to a temporary directory, which leaves the shipped files untouched.
    trircd_write(dir.path().string(), trircd_sample());
    std::size_t files = 0;
    // The loop walks the shipped directory, so a file that the generator no longer writes shows up
    // as a difference.
    for (const auto& entry : fs::directory_iterator(sample_dir)) {
        ++files;
        EXPECT_EQ(read_file(dir.path() / entry.path().filename()), read_file(entry.path())) << entry.path();
    }
    // Without this count, a file missing from the shipped directory would go unnoticed, because
    // the loop never visits it.
    EXPECT_EQ(files, std::size(trircd_file_names));
}

TEST(TrircdSample, ConvertsToTheGoldenDocument) {
    // The three variants, no version argument and two spellings that differ only in case, share
    // one golden document and one set of messages.
    golden_testing::expect_golden_conversions(
        sample_dir, "trircd", {"", "+trircd-4.26", "+TRIRCD-4.26"}, "Found trircd-4.26 databases\n",
        "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
        "         encryption module in your Services configuration.\n"
        "Warning: Founder Zed for channel #oldclub not found\n"
        "Warning: Successor Carol for channel #help is the same as the founder, clearing\n"
        "Warning: autokick count mismatch (chan.db: 0, cforbid.db: 1); databases may be corrupt\n"
        "Warning: cforbid data for nonexistent channel #oldclub, ignoring\n",
        golden_testing::first_argument);
}

}  // namespace
