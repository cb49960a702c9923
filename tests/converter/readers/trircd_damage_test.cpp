// Damaged copies of the trircd 4.26 sample files: cut at every byte offset
// and with random bytes flipped. Every outcome must be a normal end, whose
// store then passes the integrity pass and the writer, or one of the fatal
// messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "testdata/trircd_samples.hpp"
#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trircd_testing;
using namespace damage_sweep;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "trircd";

const Load load = [](const std::string& dir) { return load_dir(dir); };

TEST(TrircdDamage, CutAtEveryOffset) {
    setenv("CARRYOVER_NOW", "1200000000", 1);
    DamagedDir d(sample_dir);
    for (const char* name : trircd_file_names) {
        int normal_ends = cut_everywhere(d, name, load, one_of(fatals_naming(name)));
        // The flat sequences may end after any of their records (or before
        // the first); every other file is incomplete when cut.
        const std::string file = name;
        int expected = 0;
        if (file == "ajoin.db") expected = static_cast<int>(trircd_sample().ajoins.size());
        if (file == "cforbid.db") expected = static_cast<int>(trircd_sample().cforbids.size());
        EXPECT_EQ(normal_ends, expected) << name;
    }
    unsetenv("CARRYOVER_NOW");
}

TEST(TrircdDamage, RandomByteFlips) {
    setenv("CARRYOVER_NOW", "1200000000", 1);
    DamagedDir d(sample_dir);
    std::mt19937 rng(20260426);
    for (const char* name : trircd_file_names) flip_randomly(d, name, load, one_of(fatals_naming(name)), rng, 300);
    unsetenv("CARRYOVER_NOW");
}

// The program itself on a sample of damaged inputs. Binary passwords come out
// as character references that XML does not allow, so only the document's
// end is checked.
TEST(TrircdDamage, ProgramPrintsNothingOnFatalErrors) {
    DamagedDir d(sample_dir);
    std::mt19937 rng(426);
    for (const char* name : trircd_file_names) {
        expect_program_outcomes(d, name, {{CARRYOVER_BIN, "+trircd-4.26"}, ends_with_one_of(fatals_naming(name))},
                                rng, 8);
    }
}

}  // namespace
