// Shared by the Epona/Anope reader tests: small data directories written by
// the generator, and a load that captures what the reader printed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/readers/epona.hpp"
#include "testdata/epona_writer.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace epona_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

/// A group record and the nickname records of its display nickname and aliases.
inline void add_group(EponaData& d, const std::string& display, std::vector<std::string> aliases = {}) {
    EponaGroup g;
    g.display = display;
    g.pass = display + "-pw";
    d.groups.push_back(g);
    aliases.insert(aliases.begin(), display);
    for (const std::string& a : aliases) {
        EponaNick n;
        n.nick = a;
        n.display = display;
        n.last_usermask = a + "@host";
        n.last_realname = "Real " + a;
        d.nicks.push_back(n);
    }
}

/// The smallest directory that loads: one group "Owner".
inline EponaData minimal() {
    EponaData d;
    add_group(d, "Owner");
    return d;
}

/// Empties the store and runs the whole load sequence over `dir`.
inline LoadResult load_dir(const std::string& dir, int verbosity = 0) {
    return reader_testing::capture_load(dir, verbosity, epona_load, {"carryover"});
}

/// Writes `d` into a fresh directory and loads it; the store keeps the result.
inline LoadResult load(const EponaData& d) {
    testing_support::TempDir dir;
    epona_write(dir.path().string(), d);
    return load_dir(dir.path().string());
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const EponaData& d, const std::string& name) {
    testing_support::TempDir dir;
    epona_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

}  // namespace epona_testing
