// Runs of the real program on damaged data directories, as the damage
// sweeps make them: the damaged copy of a file and the check of the outcome.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "tests/converter/readers/epona_fixtures.hpp"
#include "tests/support/process.hpp"

namespace damage_testing {

/// The damaged copy of `whole` for run i: cut at a random length on even
/// runs, one byte flipped on odd ones.
inline std::string program_damage(const std::string& whole, int i, std::mt19937& rng) {
    std::string damaged = whole;
    if (i % 2 == 0) {
        damaged.resize(rng() % whole.size());
    } else {
        std::size_t at = rng() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    }
    return damaged;
}

/// No sanitizer report; then either status 0 with a document in which
/// `xml_faults` finds nothing, or status 1 with nothing on standard output
/// and standard error (the directory shown as DIR) ending in one of the
/// `allowed` messages.
inline void expect_program_outcome(const testing_support::ProcessResult& r, const std::string& dir,
                                   const std::set<std::string>& allowed, const std::string& what,
                                   std::string (*xml_faults)(const std::string&)) {
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
    if (r.exit_status == 0) {
        EXPECT_EQ(xml_faults(r.out), "") << what;
        return;
    }
    EXPECT_EQ(r.exit_status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    std::string err = epona_testing::hide_dir(r.err, dir);
    bool named = false;
    for (const std::string& m : allowed) {
        if (err.size() >= m.size() && err.compare(err.size() - m.size(), m.size(), m) == 0) named = true;
    }
    EXPECT_TRUE(named) << what << ": " << r.err;
}

}  // namespace damage_testing
