// Shared by the SirvNET, Auspice and Bolivia reader tests: small data
// directories written by the generator, and a load that captures what the
// reader printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/readers/sirv.hpp"
#include "converter/store.hpp"
#include "testdata/sirv_writer.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace sirv_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

inline const char* family_name(SirvFamily family) {
    switch (family) {
        case SirvFamily::sirv: return "sirv";
        case SirvFamily::auspice: return "auspice";
        case SirvFamily::bolivia: return "bolivia";
    }
    return "?";
}

inline constexpr SirvFamily ALL_FAMILIES[] = {SirvFamily::sirv, SirvFamily::auspice, SirvFamily::bolivia};

/// A nickname with a user mask and real name, as every package writes them.
inline SirvNick nick(const std::string& name) {
    SirvNick n;
    n.nick = name;
    n.pass = name + "-pw";
    n.last_usermask = name + "@host";
    n.last_realname = "Real " + name;
    return n;
}

/// The smallest directory of a family that loads: one nickname "Owner",
/// in the first run, so that its record starts right after the version.
inline SirvData minimal(SirvFamily family) {
    SirvData d = sirv_data(family);
    d.nicks.push_back(nick("Owner"));
    d.nicks[0].run = 0;
    return d;
}

/// Empties the store and runs the family's whole load sequence over `dir`.
inline LoadResult load_dir(SirvFamily family, const std::string& dir, int verbosity = 0,
                           const ReaderOptions& options = {"carryover"}) {
    return reader_testing::capture_load(
        dir, verbosity,
        [family](const std::string& d, int v, const ReaderOptions& o) {
            switch (family) {
                case SirvFamily::sirv: sirv_load(d, v, o); break;
                case SirvFamily::auspice: auspice_load(d, v, o); break;
                case SirvFamily::bolivia: bolivia_load(d, v, o); break;
            }
        },
        options);
}

/// Writes `d` into a fresh directory and loads it; the store keeps the result.
inline LoadResult load(const SirvData& d) {
    testing_support::TempDir dir;
    sirv_write(dir.path().string(), d);
    return load_dir(d.family, dir.path().string());
}

/// Writes `d`, replaces file `name` by `content`, and loads the directory.
inline LoadResult load_with(const SirvData& d, const std::string& name, const std::string& content) {
    testing_support::TempDir dir;
    sirv_write(dir.path().string(), d);
    dir.write(name, content);
    return load_dir(d.family, dir.path().string());
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const SirvData& d, const std::string& name) {
    testing_support::TempDir dir;
    sirv_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

/// A big-endian version word followed by `rest`.
inline std::string with_version(std::uint32_t version, const std::string& rest = "") {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((version >> shift) & 0xFF);
    return out + rest;
}

/// The mask records of one list, newest first.
inline std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> out;
    for (MaskData& md : store().masks[static_cast<unsigned char>(type)]) out.push_back(&md);
    return out;
}

}  // namespace sirv_testing
