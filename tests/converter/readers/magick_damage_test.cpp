// Damaged copies of the Magick and Wrecked sample files: cut at every byte
// offset and with random bytes flipped, in process and through the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/magick_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace damage_sweep;

const char* const sample_files[] = {"nick.db",  "chan.db",  "memo.db",   "sop.db",
                                    "akill.db", "clone.db", "message.db"};

struct Sample {
    const char* dir;
    std::uint32_t layout;
    const char* type;
};

const Sample samples[] = {{"magick", MAGICK_LAYOUT, "+magick-1.4"},
                          {"wrecked", WRECKED_LAYOUT, "+wrecked-1.2"}};

Load loader(std::uint32_t layout) {
    return [layout](const std::string& dir) { return magick_testing::load_dir(dir, layout); };
}

TEST(MagickDamage, CutAtEveryOffset) {
    for (const Sample& s : samples) {
        DamagedDir d(fs::path(EXAMPLES_DIR) / s.dir);
        for (const char* name : sample_files) {
            // Every file is read to the end of its records: no cut ends normally.
            EXPECT_EQ(cut_everywhere(d, name, loader(s.layout), one_of(fatals_naming(name))), 0)
                << s.dir << "/" << name;
        }
    }
}

TEST(MagickDamage, RandomByteFlips) {
    for (const Sample& s : samples) {
        DamagedDir d(fs::path(EXAMPLES_DIR) / s.dir);
        std::mt19937 rng(20030101 + s.layout);
        for (const char* name : sample_files)
            flip_randomly(d, name, loader(s.layout), one_of(fatals_naming(name)), rng, 300);
    }
}

TEST(MagickDamage, ProgramPrintsNothingOnFatalErrors) {
    for (const Sample& s : samples) {
        DamagedDir d(fs::path(EXAMPLES_DIR) / s.dir);
        std::mt19937 rng(7 + s.layout);
        for (const char* name : sample_files) {
            expect_program_outcomes(d, name,
                                    {{CARRYOVER_BIN, s.type}, ends_with_one_of(fatals_naming(name)),
                                     xml_problems_apart_from_control_refs},
                                    rng, 8);
        }
    }
}

}  // namespace
