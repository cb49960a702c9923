// Shared by the trircd 4.26 reader tests: small data directories written by
// the generator, and a load that captures what the reader printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/readers/trircd.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"
#include "testdata/trircd_writer.hpp"

namespace trircd_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

/// A main nickname record.
inline TrircdNick main_nick(const std::string& nick) {
    TrircdNick n;
    n.nick = nick;
    n.pass = nick + "-pw";
    n.last_usermask = nick + "@host";
    n.last_realname = "Real " + nick;
    return n;
}

/// A linked nickname record naming `target`.
inline TrircdNick linked_nick(const std::string& nick, const std::string& target) {
    TrircdNick n = main_nick(nick);
    n.link = target;
    return n;
}

/// The smallest directory that loads: one nickname "Owner".
inline TrircdData minimal() {
    TrircdData d;
    d.nicks.push_back(main_nick("Owner"));
    return d;
}

/// Empties the store and runs the whole load sequence over `dir`.
inline LoadResult load_dir(const std::string& dir, int verbosity = 0,
                           const ReaderOptions& options = {"carryover"}) {
    return reader_testing::capture_load(dir, verbosity, trircd_load, options);
}

/// Writes `d` into a fresh directory and loads it; the store keeps the result.
inline LoadResult load(const TrircdData& d) {
    testing_support::TempDir dir;
    trircd_write(dir.path().string(), d);
    return load_dir(dir.path().string());
}

/// Writes `d`, replaces file `name` by `content` and loads the directory.
inline LoadResult load_with(const TrircdData& d, const std::string& name, const std::string& content) {
    testing_support::TempDir dir;
    trircd_write(dir.path().string(), d);
    dir.write(name, content);
    return load_dir(dir.path().string());
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const TrircdData& d, const std::string& name) {
    testing_support::TempDir dir;
    trircd_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

/// The names of a group's nicknames, in order.
inline std::vector<std::string> nicks_of(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

/// The big-endian bytes of a 32-bit version word.
inline std::string version_word(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace trircd_testing
