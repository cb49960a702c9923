// Damaged copies of a reader's sample files, shared by the readers' damage
// tests: a file cut at every byte offset, random bytes flipped, and the
// program itself on some of them. Every outcome must be a normal end, after
// which the integrity pass and the writer complete, or one of the fatal
// messages that name the damaged file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace damage_sweep {

namespace fs = std::filesystem;
using reader_testing::LoadResult;

/// Runs a reader's whole load sequence over a directory.
using Load = std::function<LoadResult(const std::string& dir)>;

/// Whether a message (the directory shown as DIR) is one the damaged file
/// may give.
using Allowed = std::function<bool(const std::string& message)>;

/// Where the next byte of a damaged copy is flipped.
using Offset = std::function<std::size_t(std::mt19937& rng)>;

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

/// A fatal message that is exactly one of `messages`.
inline Allowed one_of(std::set<std::string> messages) {
    return [messages = std::move(messages)](const std::string& message) { return messages.count(message) == 1; };
}

/// Standard error that ends with one of `messages`.
inline Allowed ends_with_one_of(std::set<std::string> messages) {
    return [messages = std::move(messages)](const std::string& err) {
        for (const std::string& m : messages) {
            if (err.ends_with(m)) return true;
        }
        return false;
    };
}

/// A random offset anywhere in a file of `size` bytes.
inline Offset anywhere(std::size_t size) {
    return [size](std::mt19937& rng) { return rng() % size; };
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
    std::string read(const std::string& name) const { return testing_support::read_file(dir.path() / name); }
};

/// Loads `d` with `name` replaced by `content`. A fatal error must be
/// allowed; a normal end is followed by the integrity pass and the writer,
/// which must complete. True for a normal end.
inline bool expect_clean_outcome(DamagedDir& d, const std::string& name, const std::string& content,
                                 const Load& load, const Allowed& allowed, const std::string& what) {
    d.dir.write(name, content);
    LoadResult r = load(d.path());
    if (r.fatal) {
        EXPECT_TRUE(allowed(*r.fatal)) << what << ": " << *r.fatal;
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

/// Cuts `name` at every offset in [begin, end) short of its full size,
/// checks each outcome and puts the whole file back; returns how many cuts
/// ended normally. `label` names the file in failure messages.
inline int cut_range(DamagedDir& d, const std::string& name, const Load& load, const Allowed& allowed,
                     std::size_t begin, std::size_t end, const std::string& label) {
    const std::string whole = d.read(name);
    end = std::min(end, whole.size());
    int normal_ends = 0;
    for (std::size_t cut = begin; cut < end; ++cut) {
        if (expect_clean_outcome(d, name, whole.substr(0, cut), load, allowed,
                                 label + " cut at " + std::to_string(cut))) {
            ++normal_ends;
        }
    }
    d.dir.write(name, whole);
    return normal_ends;
}

/// `cut_range` over the whole of a file of more than four bytes.
inline int cut_everywhere(DamagedDir& d, const std::string& name, const Load& load, const Allowed& allowed,
                          const std::string& label) {
    EXPECT_GT(d.read(name).size(), 4u) << label;
    return cut_range(d, name, load, allowed, 0, SIZE_MAX, label);
}

inline int cut_everywhere(DamagedDir& d, const std::string& name, const Load& load, const Allowed& allowed) {
    return cut_everywhere(d, name, load, allowed, name);
}

/// `rounds` copies of `name`, each with 1 to 4 bytes flipped (the even
/// flips at `even_at`, the others anywhere), checked as above; the whole file
/// is put back afterwards.
inline void flip_randomly(DamagedDir& d, const std::string& name, const Load& load, const Allowed& allowed,
                          std::mt19937& rng, int rounds, const std::string& label, const Offset& even_at = {}) {
    const std::string whole = d.read(name);
    const Offset any = anywhere(whole.size());
    const Offset& even = even_at ? even_at : any;
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = whole;
        int flips = 1 + static_cast<int>(rng() % 4);
        std::string what = label + " flipped at";
        for (int i = 0; i < flips; ++i) {
            std::size_t at = i % 2 == 0 ? even(rng) : any(rng);
            damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
            what += " " + std::to_string(at);
        }
        expect_clean_outcome(d, name, damaged, load, allowed, what);
    }
    d.dir.write(name, whole);
}

inline void flip_randomly(DamagedDir& d, const std::string& name, const Load& load, const Allowed& allowed,
                          std::mt19937& rng, int rounds) {
    flip_randomly(d, name, load, allowed, rng, rounds, name);
}

/// How the program is run over damaged copies and what it may answer.
struct ProgramRuns {
    std::vector<std::string> args = {};  // the program and its options; the directory is added
    Allowed fatal_named = {};            // standard error of a status-1 run, DIR for the directory
    std::string (*xml_faults)(const std::string&) = nullptr;  // checks a status-0 document when set
    Offset flip_at = {};                 // where odd cases flip a byte; anywhere when empty
};

/// The program itself on `cases` damaged copies of `name` (cut at a random
/// length on even cases, one byte flipped by 0x5A on odd ones): no sanitizer
/// report, then status 0 with a whole document, or status 1 with nothing on
/// standard output and an allowed message. Returns the number of status-1
/// runs; the whole file is put back afterwards.
inline int expect_program_outcomes(DamagedDir& d, const std::string& name, const ProgramRuns& runs,
                                   std::mt19937& rng, int cases, const std::string& label) {
    const std::string whole = d.read(name);
    const Offset flip_at = runs.flip_at ? runs.flip_at : anywhere(whole.size());
    int fatal_runs = 0;
    for (int i = 0; i < cases; ++i) {
        std::string damaged = whole;
        if (i % 2 == 0) {
            damaged.resize(rng() % whole.size());
        } else {
            std::size_t at = flip_at(rng);
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        }
        d.dir.write(name, damaged);
        std::vector<std::string> argv = runs.args;
        argv.push_back(d.path());
        auto r = testing_support::run_process(argv);
        std::string what = label + " case " + std::to_string(i);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << r.err;
        if (r.exit_status == 0) {
            const std::string end = "</keepnet-db>\n";
            EXPECT_TRUE(r.out.size() > end.size() && r.out.ends_with(end)) << what;
            if (runs.xml_faults) {
                EXPECT_EQ(runs.xml_faults(r.out), "") << what;
            }
            continue;
        }
        ++fatal_runs;
        EXPECT_EQ(r.exit_status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_TRUE(runs.fatal_named(reader_testing::hide_dir(r.err, d.path()))) << what << ": " << r.err;
    }
    d.dir.write(name, whole);
    return fatal_runs;
}

inline int expect_program_outcomes(DamagedDir& d, const std::string& name, const ProgramRuns& runs,
                                   std::mt19937& rng, int cases) {
    return expect_program_outcomes(d, name, runs, rng, cases, name);
}

}  // namespace damage_sweep
