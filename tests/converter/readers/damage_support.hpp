// Shared by the damage sweeps of the binary readers: a copy of a sample
// directory whose files can be replaced, random byte flips, and the checks
// on a run of the real program over damaged input.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/converter/readers/epona_fixtures.hpp"
#include "tests/support/process.hpp"

namespace damage_testing {

/// A copy of a sample directory in which single files can be replaced.
struct SampleCopy {
    testing_support::TempDir dir;
    explicit SampleCopy(const std::filesystem::path& sample) {
        for (const auto& entry : std::filesystem::directory_iterator(sample)) {
            std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
};

/// Flips one to four random bytes of `bytes`; `what` gets their offsets.
inline void flip_bytes(std::string& bytes, std::mt19937& rng, std::string& what) {
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
        std::size_t at = rng() % bytes.size();
        bytes[at] = static_cast<char>(bytes[at] ^ static_cast<char>(1 + rng() % 255));
        what += " " + std::to_string(at);
    }
}

/// Case i of the program runs: even cases cut `whole` at a random offset,
/// odd ones flip the bits 0x5A of one random byte.
inline std::string cut_or_flip(const std::string& whole, int i, std::mt19937& rng) {
    std::string damaged = whole;
    if (i % 2 == 0) {
        damaged.resize(rng() % whole.size());
    } else {
        std::size_t at = rng() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    }
    return damaged;
}

/// Runs the program over `dir`: status 0 with a whole document (well-formed
/// when `check_xml`), or status 1 with nothing on standard output and a
/// message that ends with one of `fatals` (the directory shown as DIR); never
/// a sanitizer report.
inline void expect_program_outcome(const std::vector<std::string>& argv, const std::string& dir,
                                   const std::set<std::string>& fatals, bool check_xml, const std::string& what) {
    auto r = testing_support::run_process(argv);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
    if (r.exit_status == 0) {
        const std::string end = "</keepnet-db>\n";
        EXPECT_TRUE(r.out.size() > end.size() && r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
            << what;
        if (check_xml) {
            EXPECT_EQ(testing_support::xml_problems(r.out), "") << what;
        }
        return;
    }
    EXPECT_EQ(r.exit_status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    std::string err = epona_testing::hide_dir(r.err, dir);
    bool named = false;
    for (const std::string& m : fatals) {
        if (err.size() >= m.size() && err.compare(err.size() - m.size(), m.size(), m) == 0) named = true;
    }
    EXPECT_TRUE(named) << what << ": " << r.err;
}

}  // namespace damage_testing
