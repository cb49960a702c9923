// Shared by the Magick/Wrecked reader tests: small data directories written
// by the generator, and a load that captures what the reader printed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/readers/magick.hpp"
#include "converter/store.hpp"
#include "testdata/magick_writer.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace magick_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

/// A nickname with a password and last-seen details, as most fixtures need.
inline MagickNick plain_nick(const std::string& name) {
    MagickNick n;
    n.nick = name;
    n.pass = name + "-pw";
    n.last_usermask = name + "@host";
    n.last_realname = "Real " + name;
    return n;
}

/// A nickname linked to `target` (none: a null link string).
inline MagickNick linked_nick(const std::string& name, Text target) {
    MagickNick n = plain_nick(name);
    n.flags = 0x0080;
    n.last_usermask = std::move(target);
    return n;
}

/// The smallest directory that loads: one nickname "Owner".
inline MagickData minimal(std::uint32_t layout = MAGICK_LAYOUT) {
    MagickData d;
    d.layout = layout;
    d.nicks.push_back(plain_nick("Owner"));
    return d;
}

/// Empties the store and runs the load sequence of `layout` over `dir`.
inline LoadResult load_dir(const std::string& dir, std::uint32_t layout, int verbosity = 0,
                           const ReaderOptions& options = {"carryover"}) {
    return reader_testing::capture_load(dir, verbosity, layout == WRECKED_LAYOUT ? wrecked_load : magick_load,
                                        options);
}

/// Writes `d` into a fresh directory and loads it with the loader of its
/// layout; the store keeps the result.
inline LoadResult load(const MagickData& d) {
    testing_support::TempDir dir;
    magick_write(dir.path().string(), d);
    return load_dir(dir.path().string(), d.layout);
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const MagickData& d, const std::string& name) {
    testing_support::TempDir dir;
    magick_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

/// Both layouts, for tables that run on each.
inline constexpr std::uint32_t both_layouts[] = {MAGICK_LAYOUT, WRECKED_LAYOUT};

/// The text of a password field up to its first NUL.
inline std::string pass_text(const Password& p) { return std::string(p.bytes().substr(0, p.bytes().find('\0'))); }

}  // namespace magick_testing
