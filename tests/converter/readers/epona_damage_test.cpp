// Damaged copies of the sample files: cut at every byte offset and with
// random bytes flipped. Every outcome must be a normal end or one of the
// fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "testdata/epona_samples.hpp"
#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace epona_testing;
using namespace damage_sweep;
using testing_support::TempDir;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "anope";
const char* const sample_files[] = {"nick.db", "chan.db", "oper.db", "exception.db", "news.db"};

std::set<std::string> allowed_fatals(const std::string& name) {
    std::set<std::string> allowed = fatals_naming(name);
    if (name == "oper.db") {
        allowed.insert("Unsupported version number (12) on oper.db.\nAre you using a beta version of Epona?\n");
    }
    return allowed;
}

const Load load = [](const std::string& dir) { return load_dir(dir); };

TEST(EponaDamage, CutAtEveryOffset) {
    DamagedDir d(sample_dir);
    for (const char* name : sample_files) {
        // Only oper.db may end early: right where its host cache begins.
        EXPECT_EQ(cut_everywhere(d, name, load, one_of(allowed_fatals(name))), std::string(name) == "oper.db" ? 1 : 0)
            << name;
    }
}

TEST(EponaDamage, CutAtEveryOffsetOtherLayouts) {
    struct Case {
        const char* what;
        void (*change)(EponaData&);
        const char* file;
    };
    const Case cases[] = {
        {"nick.db 14", [](EponaData& e) { e.nick_version = 14; }, "nick.db"},
        {"chan.db 14", [](EponaData& e) { e.chan_version = 14; }, "chan.db"},
        {"chan.db 15", [](EponaData& e) { e.chan_version = 15; }, "chan.db"},
        {"oper.db 11", [](EponaData& e) { e.oper_version = 11; }, "oper.db"},
        {"oper.db 13 without host cache", [](EponaData& e) { e.host_cache = false; }, "oper.db"},
    };
    for (const Case& c : cases) {
        EponaData data = epona_sample();
        c.change(data);
        TempDir dir;
        epona_write(dir.path().string(), data);
        ASSERT_FALSE(load_dir(dir.path().string()).fatal) << c.what;
        DamagedDir d(dir.path());
        EXPECT_EQ(cut_everywhere(d, c.file, load, one_of(allowed_fatals(c.file))), 0) << c.what;
    }
}

TEST(EponaDamage, RandomByteFlips) {
    DamagedDir d(sample_dir);
    std::mt19937 rng(20061224);
    for (const char* name : sample_files) flip_randomly(d, name, load, one_of(allowed_fatals(name)), rng, 300);
}

// The program itself on a sample of damaged inputs: status 0 with a
// well-formed document, or status 1 with nothing on standard output.
TEST(EponaDamage, ProgramPrintsNothingOnFatalErrors) {
    DamagedDir d(sample_dir);
    std::mt19937 rng(7);
    for (const char* name : sample_files) {
        expect_program_outcomes(
            d, name, {{CARRYOVER_BIN, "+anope"}, ends_with_one_of(allowed_fatals(name)), testing_support::xml_problems},
            rng, 12);
    }
}

}  // namespace
