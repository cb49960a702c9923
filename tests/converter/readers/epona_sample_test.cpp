// The sample directory examples/anope: the generator still writes it byte
// for byte, and the program converts it into the reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/epona_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

// Ties the generator, the shipped sample files and the converter together. As long as the first
// test holds, the files on disk are exactly what epona_sample describes, so a difference in the
// golden document points to the converter and not to stale samples.
const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "anope";

TEST(EponaSample, GeneratorWritesTheShippedFiles) {
    testing_support::TempDir dir;
    epona_write(dir.path().string(), epona_sample());
    for (const char* name : {"nick.db", "chan.db", "oper.db", "exception.db", "news.db", "bot.db"}) {
        EXPECT_EQ(read_file(dir.path() / name), read_file(sample_dir / name)) << name;
    }
}

TEST(EponaSample, ConvertsToTheGoldenDocument) {
    // The "Found" text is the one epona_detect returns for a version 16 chan.db. Both warnings
    // come from deliberate inconsistencies in the sample channels.
    golden_testing::expect_golden_conversions(sample_dir, "anope", {"", "+anope", "+epona"},
                                              "Found Epona/Anope 1.4.1+ databases\n",
                                              "Warning: Founder Zed for channel #oldclub not found\n"
                                              "Warning: Successor Carol for channel #help is the same as the founder, "
                                              "clearing\n",
                                              golden_testing::first_argument);
}

}  // namespace
