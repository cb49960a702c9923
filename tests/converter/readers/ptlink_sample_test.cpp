// The sample directory examples/ptlink: the generator still writes it byte
// for byte, and the program converts it into the reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/ptlink_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

// Guards the sample directory from two sides: the generator's output is compared with the stored
// files, and the stored files are converted and compared with the golden document. A change to the
// generator or the sample data therefore needs new sample files, and a change in what they convert
// to needs a new golden document too. EXAMPLES_DIR must be defined by the build.
const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "ptlink";
const char* const sample_files[] = {"nick.db", "chan.db", "oper.db", "akill.db", "news.db", "vline.db"};

TEST(PtlinkSample, GeneratorWritesTheShippedFiles) {
    testing_support::TempDir dir;
    ptlink_write(dir.path().string(), ptlink_sample());
    // Only the files listed above are compared, so a further file from the generator would go
    // unnoticed until its name is added.
    for (const char* name : sample_files) {
        EXPECT_EQ(read_file(dir.path() / name), read_file(sample_dir / name)) << name;
    }
}

// The sample is in the files of the last releases.
TEST(PtlinkSample, UsesTheNewestVersions) {
    std::string nick = read_file(sample_dir / "nick.db");
    std::string chan = read_file(sample_dir / "chan.db");
    ASSERT_GE(nick.size(), 3u);
    ASSERT_GE(chan.size(), 3u);
    // The length 3 keeps the zero byte inside the literal. After the first byte 0xFF comes the
    // version, high byte first: 0x000B is 11 for nick.db and 0x000A is 10 for chan.db.
    EXPECT_EQ(nick.substr(0, 3), std::string("\xFF\x00\x0B", 3));
    EXPECT_EQ(chan.substr(0, 3), std::string("\xFF\x00\x0A", 3));
}

TEST(PtlinkSample, ConvertsToTheGoldenDocument) {
    // The warnings are compared in order, and the MD5 one precedes the mixed one because an MD5
    // password is read before the first plain one.
    golden_testing::expect_golden_conversions(
        sample_dir, "ptlink", {"", "+ptlink", "+PTLink"}, "Found PTlink databases\n",
        "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
        "         encryption module in your Services configuration.\n"
        "Warning: mixed encryption methods in use; some passwords may not be usable.\n"
        "Warning: Successor carol for channel #help is the same as the founder, clearing\n"
        "Warning: Founder Spammer for channel #spam is a forbidden nick\n"
        "Warning: Successor Zed for channel #dev not found\n"
        "Warning: Founder Zed for channel #oldclub not found\n",
        golden_testing::first_argument);
}

}  // namespace
