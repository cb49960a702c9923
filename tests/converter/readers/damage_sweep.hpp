// Damaged copies of a reader's sample files, shared by the readers' damage
// tests: a file cut at every byte offset, random bytes flipped, and the
// program itself on some of them. Every outcome must be a normal end, after
// which the integrity pass and the writer complete, or one of the fatal
// messages that name the damaged file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"
#include "tests/support/process.hpp"

namespace damage_sweep {

namespace fs = std::filesystem;
using epona_testing::LoadResult;

/// Runs a reader's whole load sequence over a directory.
using Load = std::function<LoadResult(const std::string& dir)>;

/// The fatal messages of the binary primitives that name DIR/name.
inline std::set<std::string> fatals_naming(const std::string& name) {
    const std::string path = "DIR/" + name;
    return {
        "Read error on " + path + "\n",
        path + " is corrupt, aborting.\n",
        "Error reading version number on " + path + "\n",
        "Wrong version number on " + path + "\n",
    };
}

/// xmllint's complaint about a document, apart from the references to
/// control characters that the document format writes for such bytes in
/// text (XML 1.0 has no way to carry them): empty when well-formed so.
inline std::string xml_problems_apart_from_control_refs(const std::string& xml) {
    static const std::regex control_ref("&#([0-8]|1[124-9]|2[0-9]|3[01]);");
    return testing_support::xml_problems(std::regex_replace(xml, control_ref, "?"));
}

/// A copy of a sample directory in which files can be replaced.
struct DamagedDir {
    testing_support::TempDir dir;
    explicit DamagedDir(const fs::path& sample) {
        for (const auto& entry : fs::directory_iterator(sample)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
    std::string path() const { return dir.path().string(); }
};

/// Loads `d` with `name` replaced by `content`. A fatal error must be one of
/// `allowed`; a normal end is followed by the integrity pass and the writer,
/// which must complete. True for a normal end.
inline bool expect_clean_outcome(DamagedDir& d, const std::string& name, const std::string& content,
                                 const Load& load, const std::set<std::string>& allowed,
                                 const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load(d.path());
    if (r.fatal) {
        EXPECT_EQ(allowed.count(*r.fatal), 1u) << what << ": " << *r.fatal;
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

/// Cuts `name` at every offset short of its full size, checks each outcome
/// and puts the whole file back; returns how many cuts ended normally.
inline int cut_everywhere(DamagedDir& d, const std::string& name, const Load& load,
                          const std::set<std::string>& allowed) {
    const std::string whole = testing_support::read_file(d.dir.path() / name);
    EXPECT_GT(whole.size(), 4u) << name;
    int normal_ends = 0;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        if (expect_clean_outcome(d, name, whole.substr(0, cut), load, allowed,
                                 name + " cut at " + std::to_string(cut))) {
            ++normal_ends;
        }
    }
    d.dir.write(name, whole);
    return normal_ends;
}

/// `rounds` copies of `name`, each with 1 to 4 bytes flipped at random
/// places, checked as above; the whole file is put back afterwards.
inline void flip_randomly(DamagedDir& d, const std::string& name, const Load& load,
                          const std::set<std::string>& allowed, std::mt19937& rng, int rounds) {
    const std::string whole = testing_support::read_file(d.dir.path() / name);
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = whole;
        int flips = 1 + static_cast<int>(rng() % 4);
        std::string what = name + " flipped at";
        for (int i = 0; i < flips; ++i) {
            std::size_t at = rng() % damaged.size();
            damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
            what += " " + std::to_string(at);
        }
        expect_clean_outcome(d, name, damaged, load, allowed, what);
    }
    d.dir.write(name, whole);
}

/// The program itself on `cases` damaged copies of `name` (cut or flipped in
/// turn): status 0 with a well-formed document, or status 1 with nothing on
/// standard output and a message that ends with one of `allowed`.
inline void expect_program_outcomes(DamagedDir& d, const std::string& name,
                                    const std::vector<std::string>& args,
                                    const std::set<std::string>& allowed, std::mt19937& rng,
                                    int cases) {
    const std::string whole = testing_support::read_file(d.dir.path() / name);
    for (int i = 0; i < cases; ++i) {
        std::string damaged = whole;
        if (i % 2 == 0) {
            damaged.resize(rng() % whole.size());
        } else {
            std::size_t at = rng() % damaged.size();
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        }
        d.dir.write(name, damaged);
        std::vector<std::string> argv = args;
        argv.push_back(d.path());
        auto r = testing_support::run_process(argv);
        std::string what = name + " case " + std::to_string(i);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
        if (r.exit_status == 0) {
            EXPECT_EQ(xml_problems_apart_from_control_refs(r.out), "") << what;
            continue;
        }
        EXPECT_EQ(r.exit_status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        std::string last = epona_testing::hide_dir(r.err, d.path());
        bool named = false;
        for (const std::string& m : allowed) {
            if (last.size() >= m.size() && last.compare(last.size() - m.size(), m.size(), m) == 0)
                named = true;
        }
        EXPECT_TRUE(named) << what << ": " << r.err;
    }
    d.dir.write(name, whole);
}

}  // namespace damage_sweep
