// Damaged copies of the sample files and of the older layouts: cut at every
// byte offset and with random bytes flipped. Every outcome must be a normal
// end whose integrity pass and document complete, or one of the fatal
// messages that name the damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "testdata/ptlink_samples.hpp"
#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/ptlink_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ptlink_testing;
using namespace damage_sweep;
using testing_support::TempDir;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "ptlink";
const char* const sample_files[] = {"nick.db", "chan.db", "oper.db", "akill.db", "news.db"};

// Whether `message` is one of the fatal messages a damaged `name` may give.
bool allowed_fatal(const std::string& name, const std::string& message) {
    std::string path = "DIR/" + name;
    static const std::string method = ": password encrypted with unsupported method ";
    if (message.rfind(path + method, 0) == 0) {
        return (name == "nick.db" || name == "chan.db") && message.size() > path.size() + method.size() + 10 &&
               message.compare(message.size() - 11, 11, ", aborting\n") == 0;
    }
    const std::set<std::string> allowed = {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Wrong version number on " + path + "\n",
    };
    return allowed.count(message) == 1;
}

Allowed allowed(const std::string& name) {
    return [name](const std::string& message) { return allowed_fatal(name, message); };
}

// The last line of a run's standard error must be one of the file's messages.
Allowed last_line_allowed(const std::string& name) {
    return [name](const std::string& err) {
        std::size_t last_line = err.rfind('\n', err.size() - 2);
        std::string message = last_line == std::string::npos ? err : err.substr(last_line + 1);
        return allowed_fatal(name, message);
    };
}

const Load load = [](const std::string& dir) { return load_dir(dir); };

// Cuts `name` in `d` at every offset in [begin, end) and checks each
// outcome; returns how many cuts ended normally. The file is put back.
int cut_range(DamagedDir& d, const std::string& name, std::size_t begin, std::size_t end) {
    return damage_sweep::cut_range(d, name, load, allowed(name), begin, end, name);
}

TEST(PtlinkDamage, CutAtEveryOffsetSmallFiles) {
    DamagedDir d(sample_dir);
    for (const char* name : {"oper.db", "akill.db", "news.db"}) {
        EXPECT_EQ(cut_range(d, name, 0, SIZE_MAX), 0) << name;
    }
}

// nick.db of the last releases has no runs: a cut where a record (or its
// leading word) begins ends the file normally, with the count warning: four
// offsets for each record.
TEST(PtlinkDamage, CutAtEveryOffsetNickDb) {
    DamagedDir d(sample_dir);
    std::size_t records = ptlink_sample().nicks.size();
    EXPECT_EQ(cut_range(d, "nick.db", 0, SIZE_MAX), static_cast<int>(4 * records));
}

// chan.db of the last releases holds 65535 runs; its cuts are spread over
// several tests so that the suite runs them side by side.
class PtlinkDamageChan : public testing::TestWithParam<int> {};

constexpr int CHAN_SLICES = 8;

TEST_P(PtlinkDamageChan, CutAtEveryOffset) {
    DamagedDir d(sample_dir);
    std::size_t size = fs::file_size(d.dir.path() / "chan.db");
    std::size_t slice = (size + CHAN_SLICES - 1) / CHAN_SLICES;
    std::size_t begin = slice * static_cast<std::size_t>(GetParam());
    EXPECT_EQ(cut_range(d, "chan.db", begin, begin + slice), 0);
}

INSTANTIATE_TEST_SUITE_P(Slices, PtlinkDamageChan, testing::Range(0, CHAN_SLICES));

TEST(PtlinkDamage, CutAtEveryOffsetOlderLayouts) {
    struct Case {
        const char* what;
        void (*change)(PtlinkData&);
        const char* file;
        int normal_ends;
    };
    const Case cases[] = {
        {"nick.db 6", [](PtlinkData& e) { e.nick_version = 6; }, "nick.db", 0},
        {"nick.db 8", [](PtlinkData& e) { e.nick_version = 8; }, "nick.db", 0},
        {"nick.db 9", [](PtlinkData& e) { e.nick_version = 9; }, "nick.db", 0},
        {"chan.db 7", [](PtlinkData& e) { e.chan_version = 7; }, "chan.db", 0},
        {"chan.db 8", [](PtlinkData& e) { e.chan_version = 8; }, "chan.db", 0},
        {"oper.db 1", [](PtlinkData& e) { e.oper_version = 1; }, "oper.db", 0},
    };
    for (const Case& c : cases) {
        PtlinkData data = ptlink_sample();
        c.change(data);
        TempDir dir;
        ptlink_write(dir.path().string(), data);
        ASSERT_FALSE(load_dir(dir.path().string()).fatal) << c.what;
        DamagedDir d(dir.path());
        EXPECT_EQ(cut_range(d, c.file, 0, SIZE_MAX), c.normal_ends) << c.what;
    }
}

// An offset at or shortly after a non-zero byte: most bytes of chan.db are
// the ends of empty runs, and flips there only show that 0 is not 1.
std::size_t near_a_record(const std::string& file, std::mt19937& rng) {
    std::vector<std::size_t> nonzero;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] != 0) nonzero.push_back(i);
    }
    std::size_t at = nonzero[rng() % nonzero.size()] + rng() % 32;
    return std::min(at, file.size() - 1);
}

TEST(PtlinkDamage, RandomByteFlips) {
    DamagedDir d(sample_dir);
    std::mt19937 rng(20070101);
    for (const char* name : sample_files) {
        const std::string whole = d.read(name);
        flip_randomly(d, name, load, allowed(name), rng, 300, name,
                      [&whole](std::mt19937& r) { return near_a_record(whole, r); });
    }
}

// The program itself on a sample of damaged inputs: status 0 with a whole
// document, or status 1 with the message and nothing on standard output.
TEST(PtlinkDamage, ProgramPrintsNothingOnFatalErrors) {
    DamagedDir d(sample_dir);
    std::mt19937 rng(11);
    int fatal_runs = 0;
    for (const char* name : sample_files) {
        const std::string whole = d.read(name);
        fatal_runs += expect_program_outcomes(
            d, name,
            {{CARRYOVER_BIN, "+ptlink"}, last_line_allowed(name), nullptr,
             [&whole](std::mt19937& r) { return near_a_record(whole, r); }},
            rng, 12);
    }
    EXPECT_GT(fatal_runs, 20);
}

}  // namespace
