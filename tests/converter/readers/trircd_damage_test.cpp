// Damaged copies of the trircd 4.26 sample files: cut at every byte offset
// and with random bytes flipped. Every outcome must be a normal end, whose
// store then passes the integrity pass and the writer, or one of the fatal
// messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "testdata/trircd_samples.hpp"
#include "tests/converter/readers/damage_support.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trircd_testing;
using testing_support::read_file;
using testing_support::TempDir;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "trircd";

std::set<std::string> allowed_fatals(const std::string& name) {
    std::string path = "DIR/" + name;
    return {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Error reading version number on " + path + "\n",
        "Wrong version number on " + path + "\n",
    };
}

// A copy of the sample directory in which one file can be replaced.
struct DamagedDir : damage_testing::SampleCopy {
    DamagedDir() : SampleCopy(sample_dir) {}
};

// Loads the directory with `name` replaced by `content`: a fatal error must
// be one of the file's messages, a normal end must give a store that the
// integrity pass and the writer take. True for a normal end.
bool expect_clean_outcome(const DamagedDir& d, const std::string& name, const std::string& content,
                          const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load_dir(d.dir.path().string());
    if (r.fatal) {
        EXPECT_EQ(allowed_fatals(name).count(*r.fatal), 1u) << what << ": " << *r.fatal;
        return false;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_TRUE(sink);
    if (!sink) return true;
    check_integrity(sink);
    std::string error;
    EXPECT_TRUE(write_document(sink, error)) << what << ": " << error;
    std::fclose(sink);
    return true;
}

TEST(TrircdDamage, CutAtEveryOffset) {
    setenv("CARRYOVER_NOW", "1200000000", 1);
    DamagedDir d;
    for (const char* name : trircd_file_names) {
        const std::string whole = read_file(sample_dir / name);
        ASSERT_GT(whole.size(), 4u) << name;
        int normal_ends = 0;
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            std::string what = std::string(name) + " cut at " + std::to_string(cut);
            if (expect_clean_outcome(d, name, whole.substr(0, cut), what)) ++normal_ends;
        }
        d.dir.write(name, whole);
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
    DamagedDir d;
    std::mt19937 rng(20260426);
    for (const char* name : trircd_file_names) {
        const std::string whole = read_file(sample_dir / name);
        for (int round = 0; round < 300; ++round) {
            std::string damaged = whole;
            std::string what = std::string(name) + " flipped at";
            damage_testing::flip_bytes(damaged, rng, what);
            expect_clean_outcome(d, name, damaged, what);
        }
        d.dir.write(name, whole);
    }
    unsetenv("CARRYOVER_NOW");
}

// The program itself on a sample of damaged inputs.
TEST(TrircdDamage, ProgramPrintsNothingOnFatalErrors) {
    DamagedDir d;
    std::mt19937 rng(426);
    for (const char* name : trircd_file_names) {
        const std::string whole = read_file(sample_dir / name);
        for (int i = 0; i < 8; ++i) {
            d.dir.write(name, damage_testing::cut_or_flip(whole, i, rng));
            // Binary passwords come out as character references that XML
            // does not allow, so only the document's end is checked.
            damage_testing::expect_program_outcome({CARRYOVER_BIN, "+trircd-4.26", d.dir.path().string()},
                                                   d.dir.path().string(), allowed_fatals(name), false,
                                                   std::string(name) + " case " + std::to_string(i));
        }
        d.dir.write(name, whole);
    }
}

}  // namespace
