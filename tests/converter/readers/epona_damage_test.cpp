// Damaged copies of the sample files: cut at every byte offset and with
// random bytes flipped. Every outcome must be a normal end or one of the
// fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "converter/integrity.hpp"
#include "testdata/epona_samples.hpp"
#include "converter/xml_writer.hpp"
#include "tests/converter/readers/damage_runs.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace epona_testing;
using testing_support::read_file;
using testing_support::TempDir;

const fs::path sample_dir = fs::path(EXAMPLES_DIR) / "anope";
const char* const sample_files[] = {"nick.db", "chan.db", "oper.db", "exception.db", "news.db"};

std::set<std::string> allowed_fatals(const std::string& name) {
    std::string path = "DIR/" + name;
    std::set<std::string> allowed = {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Error reading version number on " + path + "\n",
        "Wrong version number on " + path + "\n",
    };
    if (name == "oper.db") {
        allowed.insert("Unsupported version number (12) on oper.db.\nAre you using a beta version of Epona?\n");
    }
    return allowed;
}

// A copy of the sample directory in which `name` can be replaced.
struct DamagedDir {
    TempDir dir;
    DamagedDir() {
        for (const auto& entry : fs::directory_iterator(sample_dir)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
};

// Loads the directory with `name` replaced by `content`; on a normal end the
// store also goes through the integrity pass and the writer.
void expect_clean_outcome(DamagedDir& d, const std::string& name, const std::string& content, bool write_out,
                          const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load_dir(d.dir.path().string());
    if (r.fatal) {
        EXPECT_EQ(allowed_fatals(name).count(*r.fatal), 1u) << what << ": " << *r.fatal;
        return;
    }
    if (!write_out) return;
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_TRUE(sink);
    check_integrity(sink);
    std::string error;
    EXPECT_TRUE(write_document(sink, error)) << what << ": " << error;
    std::fclose(sink);
}

// Cuts `name` in `dir` at every offset short of its full size and checks each
// outcome; returns how many cuts ended normally.
int cut_everywhere(const fs::path& dir, const std::string& name) {
    const std::string whole = read_file(dir / name);
    EXPECT_GT(whole.size(), 4u) << name;
    int normal_ends = 0;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        {
            std::FILE* f = std::fopen((dir / name).c_str(), "wb");
            EXPECT_TRUE(f);
            if (!f) return -1;
            std::fwrite(whole.data(), 1, cut, f);
            std::fclose(f);
        }
        LoadResult r = load_dir(dir.string());
        if (!r.fatal) {
            ++normal_ends;
            continue;
        }
        EXPECT_EQ(allowed_fatals(name).count(*r.fatal), 1u) << name << " cut at " << cut << ": " << *r.fatal;
    }
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (f) {
        std::fwrite(whole.data(), 1, whole.size(), f);
        std::fclose(f);
    }
    return normal_ends;
}

TEST(EponaDamage, CutAtEveryOffset) {
    DamagedDir d;
    for (const char* name : sample_files) {
        // Only oper.db may end early: right where its host cache begins.
        EXPECT_EQ(cut_everywhere(d.dir.path(), name), std::string(name) == "oper.db" ? 1 : 0) << name;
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
        EXPECT_EQ(cut_everywhere(dir.path(), c.file), 0) << c.what;
    }
}

TEST(EponaDamage, RandomByteFlips) {
    DamagedDir d;
    std::mt19937 rng(20061224);
    for (const char* name : sample_files) {
        const std::string whole = read_file(sample_dir / name);
        for (int round = 0; round < 300; ++round) {
            std::string damaged = whole;
            int flips = 1 + static_cast<int>(rng() % 4);
            std::string what = std::string(name) + " flipped at";
            for (int i = 0; i < flips; ++i) {
                std::size_t at = rng() % damaged.size();
                damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
                what += " " + std::to_string(at);
            }
            expect_clean_outcome(d, name, damaged, true, what);
        }
        d.dir.write(name, whole);
    }
}

// The program itself on a sample of damaged inputs: status 0 with a document,
// or status 1 with nothing on standard output.
TEST(EponaDamage, ProgramPrintsNothingOnFatalErrors) {
    DamagedDir d;
    std::mt19937 rng(7);
    for (const char* name : sample_files) {
        const std::string whole = read_file(sample_dir / name);
        for (int i = 0; i < 12; ++i) {
            d.dir.write(name, damage_testing::program_damage(whole, i, rng));
            auto r = testing_support::run_process({CARRYOVER_BIN, "+anope", d.dir.path().string()});
            std::string what = std::string(name) + " case " + std::to_string(i);
            damage_testing::expect_program_outcome(r, d.dir.path().string(), allowed_fatals(name), what,
                                                   testing_support::xml_problems);
        }
        d.dir.write(name, whole);
    }
}

}  // namespace
