// Damaged copies of the sample files of both packages: cut at every byte
// offset and with random bytes flipped. Every outcome must be a normal end,
// whose store then goes through the integrity pass and the writer, or one of
// the fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/daylight_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace daylight_testing;
using namespace damage_sweep;

struct Package {
    const char* dir;
    DaylightVariant variant;
    const char* type;
    std::vector<const char*> files;
};

const Package packages[] = {
    {"daylight", DAYLIGHT, "+daylight", {"nick.db", "chan.db", "oper.db", "akill.db", "exception.db", "news.db"}},
    {"ircs", IRCS, "+ircs-1.2", {"nick.db", "chan.db", "oper.db", "gline.db"}},
};

fs::path sample_dir(const Package& p) { return fs::path(EXAMPLES_DIR) / p.dir; }

Load loader(const Package& p) {
    return [variant = p.variant](const std::string& dir) { return load_dir(dir, variant); };
}

TEST(DaylightDamage, CutAtEveryOffset) {
    for (const Package& p : packages) {
        DamagedDir d(sample_dir(p));
        for (const char* name : p.files) {
            std::string label = std::string(p.dir) + "/" + name;
            // Every file is read to the end of its structure: no cut is complete.
            EXPECT_EQ(cut_everywhere(d, name, loader(p), one_of(fatals_naming(name)), label), 0) << label;
        }
    }
}

TEST(DaylightDamage, RandomByteFlips) {
    std::mt19937 rng(20030101);
    for (const Package& p : packages) {
        DamagedDir d(sample_dir(p));
        for (const char* name : p.files) {
            flip_randomly(d, name, loader(p), one_of(fatals_naming(name)), rng, 300, std::string(p.dir) + "/" + name);
        }
    }
}

// The program itself on a sample of damaged inputs: status 0 with a whole
// document (a flipped raw password may hold bytes that the format writes as
// references XML 1.0 refuses), or status 1 with the file's message and
// nothing on standard output.
TEST(DaylightDamage, ProgramPrintsNothingOnFatalErrors) {
    std::mt19937 rng(8);
    for (const Package& p : packages) {
        DamagedDir d(sample_dir(p));
        for (const char* name : p.files) {
            expect_program_outcomes(d, name, {{CARRYOVER_BIN, p.type}, ends_with_one_of(fatals_naming(name))}, rng, 8,
                                    std::string(p.dir) + "/" + name);
        }
    }
}

}  // namespace
