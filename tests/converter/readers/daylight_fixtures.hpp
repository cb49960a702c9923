// Shared by the Daylight and IRCS 1.2 reader tests: small data directories
// written by the generator, and a load that captures what the reader printed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/readers/daylight.hpp"
#include "converter/store.hpp"
#include "testdata/daylight_writer.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace daylight_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

constexpr DaylightVariant DAYLIGHT = DaylightVariant::daylight;
constexpr DaylightVariant IRCS = DaylightVariant::ircs;
constexpr DaylightVariant both_variants[] = {DAYLIGHT, IRCS};

inline const char* variant_name(DaylightVariant v) { return v == IRCS ? "IRCS 1.2" : "Daylight"; }

/// A main nickname record.
inline DaylightNick main_nick(const std::string& nick) {
    DaylightNick n;
    n.nick = nick;
    n.pass = nick + "-pw";
    n.last_usermask = nick + "@host";
    n.last_realname = "Real " + nick;
    return n;
}

/// A nickname record linked to `target`.
inline DaylightNick linked_nick(const std::string& nick, const std::string& target) {
    DaylightNick n = main_nick(nick);
    n.link = target;
    return n;
}

/// The smallest directory of the variant that loads: one nickname "Owner".
inline DaylightData minimal(DaylightVariant v) {
    DaylightData d;
    d.variant = v;
    d.nicks.push_back(main_nick("Owner"));
    return d;
}

/// Empties the store and runs the variant's whole load sequence over `dir`.
inline LoadResult load_dir(const std::string& dir, DaylightVariant v, int verbosity = 0,
                           const ReaderOptions& options = {"carryover"}) {
    return reader_testing::capture_load(dir, verbosity, v == IRCS ? ircs_load : daylight_load, options);
}

/// Writes `d` into a fresh directory and loads it; the store keeps the result.
inline LoadResult load(const DaylightData& d) {
    testing_support::TempDir dir;
    daylight_write(dir.path().string(), d);
    return load_dir(dir.path().string(), d.variant);
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const DaylightData& d, const std::string& name) {
    testing_support::TempDir dir;
    daylight_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

/// Writes `d`, replaces `name` by `content` and loads the directory.
inline LoadResult load_with(const DaylightData& d, const std::string& name, const std::string& content) {
    testing_support::TempDir dir;
    daylight_write(dir.path().string(), d);
    dir.write(name, content);
    return load_dir(dir.path().string(), d.variant);
}

/// The nicknames of a group, in order.
inline std::vector<std::string> nicks_of(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

/// The records of a mask list, head first.
inline std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> out;
    for (MaskData& md : store().masks[static_cast<unsigned char>(type)]) out.push_back(&md);
    return out;
}

}  // namespace daylight_testing
