// Damaged copies of the SirvNET, Auspice and Bolivia sample files: cut at
// every byte offset and with random bytes flipped. Every outcome must be a
// normal end, whose integrity pass and document complete, or one of the
// fatal messages that name the damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include "testdata/sirv_samples.hpp"
#include "tests/converter/readers/damage_sweep.hpp"
#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sirv_testing;
using namespace damage_sweep;

// The files of an example that the load reads.
std::vector<std::string> read_files(SirvFamily family) {
    std::vector<std::string> files = sirv_files(family);
    std::erase(files, "jupenick.db");
    return files;
}

fs::path example_dir(const SirvExample& e) { return fs::path(EXAMPLES_DIR) / e.dir; }

Load loader(SirvFamily family) {
    return [family](const std::string& dir) { return load_dir(family, dir); };
}

// Cuts every file of the example at every offset short of its size; no cut
// file is complete, so every load ends with a fatal message.
void cut_all(const SirvExample& e, const std::vector<std::string>& files) {
    DamagedDir d(example_dir(e));
    for (const std::string& name : files) {
        std::string label = std::string(e.dir) + "/" + name;
        EXPECT_EQ(cut_everywhere(d, name, loader(e.family), one_of(fatals_naming(name)), label), 0) << label;
    }
}

const SirvExample& example(const char* dir) {
    for (const SirvExample& e : SIRV_EXAMPLES) {
        if (std::string(e.dir) == dir) return e;
    }
    throw std::invalid_argument(dir);
}

TEST(SirvDamage, CutAtEveryOffsetSirv) { cut_all(example("sirv"), read_files(SirvFamily::sirv)); }
TEST(SirvDamage, CutAtEveryOffsetAuspice) { cut_all(example("auspice"), read_files(SirvFamily::auspice)); }
TEST(SirvDamage, CutAtEveryOffsetBolivia) { cut_all(example("bolivia"), read_files(SirvFamily::bolivia)); }
// The older versions differ from the newer ones in chan.db's layout only.
TEST(SirvDamage, CutAtEveryOffsetOlderChannelLayouts) {
    cut_all(example("sirv-2.8"), {"chan.db"});
    cut_all(example("auspice-2.5"), {"chan.db"});
}

TEST(SirvDamage, RandomByteFlips) {
    std::mt19937 rng(20070101);
    for (const SirvExample& e : SIRV_EXAMPLES) {
        DamagedDir d(example_dir(e));
        for (const std::string& name : read_files(e.family)) {
            flip_randomly(d, name, loader(e.family), one_of(fatals_naming(name)), rng, 150,
                          std::string(e.dir) + "/" + name);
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
        DamagedDir d(example_dir(e));
        for (const std::string& name : read_files(e.family)) {
            expect_program_outcomes(d, name,
                                    {{CARRYOVER_BIN, std::string("+") + family_name(e.family)},
                                     ends_with_one_of(fatals_naming(name)), structural_xml_problems},
                                    rng, 4, std::string(e.dir) + "/" + name);
        }
    }
}

}  // namespace
