// The sample directories examples/daylight and examples/ircs: the generator
// still writes them byte for byte, and the program converts each into its
// reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/daylight_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

struct Sample {
    // Names the directory below EXAMPLES_DIR and the golden document alike.
    const char* dir;
    // A function and not a value, so the records are built when the test asks for them.
    DaylightData (*data)();
    // Must name each file in the directory, since the generator test compares the number of
    // entries with it.
    std::vector<const char*> files;
    const char* type;
    const char* found;
    std::string warnings;
};

// Both samples contain the same broken links, so they share this text. Pong is met before Ping and
// dropped as circular, which leaves Ping linked to nothing.
const std::string link_warnings =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n"
    "Warning: dropping nick Pong with circular link\n"
    "Warning: dropping nick Ping linked to nonexistent nick Pong\n"
    "Warning: dropping nick Ghostly linked to nonexistent nick Casper\n";
// The ids are those of the groups the dropped nicknames leave behind, in the order of the drops
// above. They are fixed text, so the group ids have to come out the same in each load and for both
// packages.
const std::string integrity_reports =
    "BUG: Nickgroup 3290544 contains nonexistent nickname Pong!  Removing nickname from group.\n"
    "BUG: Nickgroup 3290480 contains nonexistent nickname Ping!  Removing nickname from group.\n"
    "BUG: Nickgroup 3749196094 contains nonexistent nickname Ghostly!  Removing nickname from group.\n";

// The two strings used here must stay defined above this table: objects of one file are
// initialized from top to bottom, and the table joins their contents while it is being built.
const Sample samples[] = {
    {"daylight", daylight_sample,
     {"nick.db", "chan.db", "oper.db", "akill.db", "exception.db", "news.db", "services.conn"}, "+daylight",
     "Found Daylight databases\n",
     link_warnings +
         "Warning: Successor alice_away for channel #dev is the same as the founder, clearing\n"
         "Warning: Successor Spammer for channel #ops is a forbidden nick\n"
         "Warning: Founder Zed for channel #oldclub not found\n"
         "Warning: Successor Nobody for channel #oldclub not found\n"
         "Warning: Successor Carol for channel #help is the same as the founder, clearing\n"
         "Warning: Founder Spammer for channel #spam is a forbidden nick\n" +
         integrity_reports},
    {"ircs", ircs_sample, {"nick.db", "chan.db", "oper.db", "gline.db"}, "+ircs-1.2", "Found IRCS 1.2 databases\n",
     link_warnings +
         "Warning: Founder Zed for channel #oldclub not found\n"
         "Warning: Founder Spammer for channel #spam is a forbidden nick\n" +
         integrity_reports},
};

TEST(DaylightSample, GeneratorWritesTheShippedFiles) {
    for (const Sample& s : samples) {
        testing_support::TempDir dir;
        daylight_write(dir.path().string(), s.data());
        fs::path shipped = fs::path(EXAMPLES_DIR) / s.dir;
        std::size_t count = 0;
        // The loop below sees only the listed names; the count catches an extra file in the
        // shipped directory.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(shipped)) ++count;
        EXPECT_EQ(count, s.files.size()) << s.dir;
        for (const char* name : s.files) {
            EXPECT_EQ(read_file(dir.path() / name), read_file(shipped / name)) << s.dir << "/" << name;
        }
    }
}

// Names a run as "<sample> detected" or "<sample> named".
std::string detected_or_named(const std::string& type, const std::string& dir) {
    // For examples/ircs an empty type gives "ircs detected" and "+ircs-1.2" gives "ircs named".
    return fs::path(dir).filename().string() + (type.empty() ? " detected" : " named");
}

TEST(DaylightSample, ConvertsToTheGoldenDocument) {
    // Two runs for each sample: the empty type leaves the choice to detection, the other names the
    // source.
    for (const Sample& s : samples) {
        golden_testing::expect_golden_conversions(fs::path(EXAMPLES_DIR) / s.dir, s.dir, {"", s.type}, s.found,
                                                  s.warnings, detected_or_named);
    }
}

}  // namespace
