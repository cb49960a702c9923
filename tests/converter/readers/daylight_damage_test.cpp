// Damaged copies of the sample files of both packages: cut at every byte
// offset and with random bytes flipped. Every outcome must be a normal end,
// whose store then goes through the integrity pass and the writer, or one of
// the fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "tests/converter/readers/daylight_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace daylight_testing;
using testing_support::read_file;
using testing_support::TempDir;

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

std::set<std::string> allowed_fatals(const std::string& name) {
    std::string path = "DIR/" + name;
    return {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Error reading version number on " + path + "\n",
        "Wrong version number on " + path + "\n",
    };
}

// A copy of a sample directory in which files can be replaced.
struct DamagedDir {
    TempDir dir;
    explicit DamagedDir(const Package& p) {
        for (const auto& entry : fs::directory_iterator(fs::path(EXAMPLES_DIR) / p.dir)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
};

// Loads the directory with `name` replaced by `content`; a normal end goes
// on through the integrity pass and the writer. True for a normal end.
bool expect_clean_outcome(const Package& p, DamagedDir& d, const std::string& name, const std::string& content,
                          const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load_dir(d.dir.path().string(), p.variant);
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

TEST(DaylightDamage, CutAtEveryOffset) {
    for (const Package& p : packages) {
        DamagedDir d(p);
        for (const char* name : p.files) {
            const std::string whole = read_file(d.dir.path() / name);
            ASSERT_GT(whole.size(), 4u) << p.dir << "/" << name;
            int normal_ends = 0;
            for (std::size_t cut = 0; cut < whole.size(); ++cut) {
                std::string what = std::string(p.dir) + "/" + name + " cut at " + std::to_string(cut);
                if (expect_clean_outcome(p, d, name, whole.substr(0, cut), what)) ++normal_ends;
            }
            // Every file is read to the end of its structure: no cut is complete.
            EXPECT_EQ(normal_ends, 0) << p.dir << "/" << name;
            d.dir.write(name, whole);
        }
    }
}

TEST(DaylightDamage, RandomByteFlips) {
    std::mt19937 rng(20030101);
    for (const Package& p : packages) {
        DamagedDir d(p);
        for (const char* name : p.files) {
            const std::string whole = read_file(d.dir.path() / name);
            for (int round = 0; round < 300; ++round) {
                std::string damaged = whole;
                int flips = 1 + static_cast<int>(rng() % 4);
                std::string what = std::string(p.dir) + "/" + name + " flipped at";
                for (int i = 0; i < flips; ++i) {
                    std::size_t at = rng() % damaged.size();
                    damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
                    what += " " + std::to_string(at);
                }
                expect_clean_outcome(p, d, name, damaged, what);
            }
            d.dir.write(name, whole);
        }
    }
}

// The program itself on a sample of damaged inputs: status 0 with a
// document, or status 1 with the file's message and nothing on standard
// output.
TEST(DaylightDamage, ProgramPrintsNothingOnFatalErrors) {
    std::mt19937 rng(8);
    for (const Package& p : packages) {
        DamagedDir d(p);
        for (const char* name : p.files) {
            const std::string whole = read_file(d.dir.path() / name);
            for (int i = 0; i < 8; ++i) {
                std::string damaged = whole;
                if (i % 2 == 0) {
                    damaged.resize(rng() % whole.size());
                } else {
                    std::size_t at = rng() % damaged.size();
                    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
                }
                d.dir.write(name, damaged);
                auto r = testing_support::run_process({CARRYOVER_BIN, p.type, d.dir.path().string()});
                std::string what = std::string(p.dir) + "/" + name + " case " + std::to_string(i);
                EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
                EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
                if (r.exit_status == 0) {
                    // A whole document (a flipped raw password may hold bytes
                    // that the format writes as references XML 1.0 refuses).
                    EXPECT_TRUE(r.out.ends_with("</keepnet-db>\n")) << what;
                    continue;
                }
                EXPECT_EQ(r.exit_status, 1) << what;
                EXPECT_EQ(r.out, "") << what;
                std::string err = hide_dir(r.err, d.dir.path().string());
                bool named = false;
                for (const std::string& m : allowed_fatals(name)) {
                    if (err.size() >= m.size() && err.compare(err.size() - m.size(), m.size(), m) == 0) named = true;
                }
                EXPECT_TRUE(named) << what << ": " << r.err;
            }
            d.dir.write(name, whole);
        }
    }
}

}  // namespace
