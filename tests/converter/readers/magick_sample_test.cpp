// The sample directories examples/magick and examples/wrecked: the generator
// still writes them byte for byte, and the program converts each into its
// reviewed golden document.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdata/magick_samples.hpp"
#include "tests/converter/readers/golden_conversion.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_process;

// One row holds what all three tests need for a sample directory: its name under EXAMPLES_DIR, the
// layout the generator builds it from, the type that follows "+" on the command line, and the line
// the program must print when it finds these databases.
struct Sample {
    const char* dir;
    std::uint32_t layout;
    const char* type;
    const char* found;
};

// The refusal test pairs the rows by address, so it relies on there being two; a third would only
// ever be tried against the first.
const Sample samples[] = {
    {"magick", MAGICK_LAYOUT, "magick-1.4", "Found Magick 1.4b2 databases\n"},
    {"wrecked", WRECKED_LAYOUT, "wrecked-1.2", "Found Wrecked 1.2.0 databases\n"},
};

TEST(MagickSample, GeneratorWritesTheShippedFiles) {
    for (const Sample& s : samples) {
        testing_support::TempDir dir;
        magick_write(dir.path().string(), magick_sample(s.layout));
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            ++files;
            const fs::path name = entry.path().filename();
            EXPECT_EQ(read_file(entry.path()), read_file(fs::path(EXAMPLES_DIR) / s.dir / name))
                << s.dir << "/" << name;
        }
        // The loop visits the generated files alone, so a shipped file the generator no longer
        // writes would go unseen there; the two counts of 7 close that gap.
        EXPECT_EQ(files, 7u);
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(EXAMPLES_DIR) / s.dir),
                                fs::directory_iterator()),
                  7);
    }
}

TEST(MagickSample, ConvertsToTheGoldenDocument) {
    for (const Sample& s : samples) {
        std::string upper = std::string("+") + s.type;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The type is tried empty, as "+magick-1.4" and as "+MAGICK-1.4", so its case must not
        // matter.
        golden_testing::expect_golden_conversions(fs::path(EXAMPLES_DIR) / s.dir, s.dir,
                                                  {"", std::string("+") + s.type, upper}, s.found,
                                                  "Warning: Founder Zed for channel #oldclub not found\n",
                                                  golden_testing::first_argument);
    }
}

TEST(MagickSample, EachPackageRefusesTheOthersSample) {
    for (const Sample& s : samples) {
        const Sample& other = &s == &samples[0] ? samples[1] : samples[0];
        const std::string dir = (fs::path(EXAMPLES_DIR) / s.dir).string();
        auto r = run_process({CARRYOVER_BIN, std::string("+") + other.type, dir});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Wrong version number on " + dir + "/nick.db\n");
    }
}

}  // namespace
