// Damaged copies of the sample files and of the older layouts: cut at every
// byte offset and with random bytes flipped. Every outcome must be a normal
// end whose integrity pass and document complete, or one of the fatal
// messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "testdata/ptlink_samples.hpp"
#include "tests/converter/readers/ptlink_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ptlink_testing;
using testing_support::read_file;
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

// The integrity pass and the document, both to nowhere: they must complete.
void expect_document(const std::string& what) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_TRUE(sink);
    check_integrity(sink);
    std::string error;
    EXPECT_TRUE(write_document(sink, error)) << what << ": " << error;
    std::fclose(sink);
}

// Writes `content` as dir/name, loads the directory and checks the outcome;
// true for a normal end.
bool load_damaged(const fs::path& dir, const std::string& name, const std::string& content,
                  const std::string& what) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    EXPECT_TRUE(f) << what;
    if (!f) return false;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    LoadResult r = load_dir(dir.string());
    if (r.fatal) {
        EXPECT_TRUE(allowed_fatal(name, *r.fatal)) << what << ": " << *r.fatal;
        return false;
    }
    expect_document(what);
    return true;
}

// Cuts `name` in `dir` at every offset in [begin, end) and checks each
// outcome; returns how many cuts ended normally. The file is put back.
int cut_range(const fs::path& dir, const std::string& name, std::size_t begin, std::size_t end) {
    const std::string whole = read_file(dir / name);
    end = std::min(end, whole.size());
    int normal_ends = 0;
    for (std::size_t cut = begin; cut < end; ++cut) {
        if (load_damaged(dir, name, whole.substr(0, cut), name + " cut at " + std::to_string(cut))) ++normal_ends;
    }
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (f) {
        std::fwrite(whole.data(), 1, whole.size(), f);
        std::fclose(f);
    }
    return normal_ends;
}

// A copy of the sample directory.
struct SampleCopy {
    TempDir dir;
    SampleCopy() {
        for (const auto& entry : fs::directory_iterator(sample_dir)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
};

TEST(PtlinkDamage, CutAtEveryOffsetSmallFiles) {
    SampleCopy d;
    for (const char* name : {"oper.db", "akill.db", "news.db"}) {
        EXPECT_EQ(cut_range(d.dir.path(), name, 0, SIZE_MAX), 0) << name;
    }
}

// nick.db of the last releases has no runs: a cut where a record (or its
// leading word) begins ends the file normally, with the count warning: four
// offsets for each record.
TEST(PtlinkDamage, CutAtEveryOffsetNickDb) {
    SampleCopy d;
    std::size_t records = ptlink_sample().nicks.size();
    EXPECT_EQ(cut_range(d.dir.path(), "nick.db", 0, SIZE_MAX), static_cast<int>(4 * records));
}

// chan.db of the last releases holds 65535 runs; its cuts are spread over
// several tests so that the suite runs them side by side.
class PtlinkDamageChan : public testing::TestWithParam<int> {};

constexpr int CHAN_SLICES = 8;

TEST_P(PtlinkDamageChan, CutAtEveryOffset) {
    SampleCopy d;
    std::size_t size = fs::file_size(d.dir.path() / "chan.db");
    std::size_t slice = (size + CHAN_SLICES - 1) / CHAN_SLICES;
    std::size_t begin = slice * static_cast<std::size_t>(GetParam());
    EXPECT_EQ(cut_range(d.dir.path(), "chan.db", begin, begin + slice), 0);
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
        EXPECT_EQ(cut_range(dir.path(), c.file, 0, SIZE_MAX), c.normal_ends) << c.what;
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
    SampleCopy d;
    std::mt19937 rng(20070101);
    for (const char* name : sample_files) {
        const std::string whole = read_file(sample_dir / name);
        for (int round = 0; round < 300; ++round) {
            std::string damaged = whole;
            int flips = 1 + static_cast<int>(rng() % 4);
            std::string what = std::string(name) + " flipped at";
            for (int i = 0; i < flips; ++i) {
                std::size_t at = i % 2 == 0 ? near_a_record(whole, rng) : rng() % damaged.size();
                damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
                what += " " + std::to_string(at);
            }
            load_damaged(d.dir.path(), name, damaged, what);
        }
        d.dir.write(name, whole);
    }
}

// The program itself on a sample of damaged inputs: status 0 with a whole
// document, or status 1 with the message and nothing on standard output.
TEST(PtlinkDamage, ProgramPrintsNothingOnFatalErrors) {
    SampleCopy d;
    std::mt19937 rng(11);
    int fatal_runs = 0;
    for (const char* name : sample_files) {
        const std::string whole = read_file(sample_dir / name);
        for (int i = 0; i < 12; ++i) {
            std::string damaged = whole;
            if (i % 2 == 0) {
                damaged.resize(rng() % whole.size());
            } else {
                std::size_t at = near_a_record(whole, rng);
                damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
            }
            d.dir.write(name, damaged);
            auto r = testing_support::run_process({CARRYOVER_BIN, "+ptlink", d.dir.path().string()});
            std::string what = std::string(name) + " case " + std::to_string(i);
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
            if (r.exit_status == 0) {
                const std::string end = "</keepnet-db>\n";
                EXPECT_TRUE(r.out.size() > end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
                    << what;
                continue;
            }
            ++fatal_runs;
            EXPECT_EQ(r.exit_status, 1) << what;
            EXPECT_EQ(r.out, "") << what;
            std::string err = hide_dir(r.err, d.dir.path().string());
            std::size_t last_line = err.rfind('\n', err.size() - 2);
            std::string message = last_line == std::string::npos ? err : err.substr(last_line + 1);
            EXPECT_TRUE(allowed_fatal(name, message)) << what << ": " << r.err;
        }
        d.dir.write(name, whole);
    }
    EXPECT_GT(fatal_runs, 20);
}

}  // namespace
