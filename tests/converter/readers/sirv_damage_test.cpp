// Damaged copies of the SirvNET, Auspice and Bolivia sample files: cut at
// every byte offset and with random bytes flipped. Every outcome must be a
// normal end, whose integrity pass and document complete, or one of the
// fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "testdata/sirv_samples.hpp"
#include "tests/converter/readers/damage_runs.hpp"
#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sirv_testing;
using testing_support::read_file;
using testing_support::TempDir;

std::set<std::string> allowed_fatals(const std::string& name) {
    std::string path = "DIR/" + name;
    return {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Error reading version number on " + path + "\n",
        "Wrong version number on " + path + "\n",
    };
}

// The files of an example that the load reads.
std::vector<std::string> read_files(SirvFamily family) {
    std::vector<std::string> files = sirv_files(family);
    std::erase(files, "jupenick.db");
    return files;
}

// A copy of an example directory in which one file can be replaced.
struct DamagedDir {
    TempDir dir;
    explicit DamagedDir(const char* example) {
        for (const auto& entry : fs::directory_iterator(fs::path(EXAMPLES_DIR) / example)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
};

// Loads with `name` replaced by `content`; a normal end also runs the
// integrity pass and the writer. True for a normal end.
bool load_damaged(SirvFamily family, DamagedDir& d, const std::string& name, const std::string& content,
                  const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load_dir(family, d.dir.path().string());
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

// Cuts every file of the example at every offset short of its size; no cut
// file is complete, so every load ends with a fatal message.
void cut_everywhere(const SirvExample& e, const std::vector<std::string>& files) {
    DamagedDir d(e.dir);
    for (const std::string& name : files) {
        const std::string whole = read_file(d.dir.path() / name);
        ASSERT_GT(whole.size(), 4u) << name;
        int normal_ends = 0;
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            std::string what = std::string(e.dir) + "/" + name + " cut at " + std::to_string(cut);
            if (load_damaged(e.family, d, name, whole.substr(0, cut), what)) ++normal_ends;
        }
        EXPECT_EQ(normal_ends, 0) << e.dir << "/" << name;
        d.dir.write(name, whole);
    }
}

const SirvExample& example(const char* dir) {
    for (const SirvExample& e : SIRV_EXAMPLES) {
        if (std::string(e.dir) == dir) return e;
    }
    throw std::invalid_argument(dir);
}

TEST(SirvDamage, CutAtEveryOffsetSirv) { cut_everywhere(example("sirv"), read_files(SirvFamily::sirv)); }
TEST(SirvDamage, CutAtEveryOffsetAuspice) { cut_everywhere(example("auspice"), read_files(SirvFamily::auspice)); }
TEST(SirvDamage, CutAtEveryOffsetBolivia) { cut_everywhere(example("bolivia"), read_files(SirvFamily::bolivia)); }
// The older versions differ from the newer ones in chan.db's layout only.
TEST(SirvDamage, CutAtEveryOffsetOlderChannelLayouts) {
    cut_everywhere(example("sirv-2.8"), {"chan.db"});
    cut_everywhere(example("auspice-2.5"), {"chan.db"});
}

TEST(SirvDamage, RandomByteFlips) {
    std::mt19937 rng(20070101);
    for (const SirvExample& e : SIRV_EXAMPLES) {
        DamagedDir d(e.dir);
        for (const std::string& name : read_files(e.family)) {
            const std::string whole = read_file(d.dir.path() / name);
            for (int round = 0; round < 150; ++round) {
                std::string damaged = whole;
                int flips = 1 + static_cast<int>(rng() % 4);
                std::string what = std::string(e.dir) + "/" + name + " flipped at";
                for (int i = 0; i < flips; ++i) {
                    std::size_t at = rng() % damaged.size();
                    damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
                    what += " " + std::to_string(at);
                }
                load_damaged(e.family, d, name, damaged, what);
            }
            d.dir.write(name, whole);
        }
    }
}

// xmllint's complaints, less those about character references of control
// characters: damaged text fields hold any byte, and the document format
// writes such a byte as a reference that XML 1.0 does not allow.
std::string structural_xml_problems(const std::string& xml) {
    std::istringstream lines(testing_support::xml_problems(xml));
    std::string line, problems;
    while (std::getline(lines, line)) {
        if (line.find("error") != std::string::npos && line.find("invalid xmlChar value") == std::string::npos) {
            problems += line + "\n";
        }
    }
    return problems;
}

// The program itself on a sample of damaged inputs: status 0 with a
// document, or status 1 with the message and nothing on standard output.
TEST(SirvDamage, ProgramPrintsNothingOnFatalErrors) {
    std::mt19937 rng(11);
    for (const SirvExample& e : SIRV_EXAMPLES) {
        DamagedDir d(e.dir);
        for (const std::string& name : read_files(e.family)) {
            const std::string whole = read_file(d.dir.path() / name);
            for (int i = 0; i < 4; ++i) {
                d.dir.write(name, damage_testing::program_damage(whole, i, rng));
                auto r = testing_support::run_process({CARRYOVER_BIN, std::string("+") + family_name(e.family),
                                                       d.dir.path().string()});
                std::string what = std::string(e.dir) + "/" + name + " case " + std::to_string(i);
                damage_testing::expect_program_outcome(r, d.dir.path().string(), allowed_fatals(name), what,
                                                       structural_xml_problems);
            }
            d.dir.write(name, whole);
        }
    }
}

}  // namespace
