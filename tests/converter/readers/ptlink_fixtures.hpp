// Shared by the PTlink reader tests: small data directories written by the
// generator, and a load that captures what the reader printed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"
#include "testdata/ptlink_writer.hpp"
#include "tests/converter/readers/reader_fixtures.hpp"
#include "tests/support/process.hpp"

namespace ptlink_testing {

using reader_testing::hide_dir;
using reader_testing::LoadResult;

/// An unlinked nickname record with a plain password.
inline PtlinkNick nick(const std::string& name) {
    PtlinkNick n;
    n.nick = name;
    n.pass = name + "-pw";
    n.last_usermask = name + "@host";
    n.last_realname = "Real " + name;
    return n;
}

/// A nickname record linked to `target`.
inline PtlinkNick linked(const std::string& name, const std::string& target) {
    PtlinkNick n = nick(name);
    n.link = target;
    return n;
}

/// A directory of the given nicknames and nothing else but vline.db.
inline PtlinkData nicks_only(std::vector<PtlinkNick> nicks, std::uint16_t version = 11) {
    PtlinkData d;
    d.nick_version = version;
    d.nicks = std::move(nicks);
    d.chan_version.reset();
    d.oper_version.reset();
    d.akill_version.reset();
    d.news_version.reset();
    return d;
}

/// The runs a nick.db record goes into for versions before 10: all in one.
inline void same_run(PtlinkData& d) {
    for (PtlinkNick& n : d.nicks) n.run = 7;
}

/// Empties the store and runs the whole load sequence over `dir`.
inline LoadResult load_dir(const std::string& dir, int verbosity = 0, const ReaderOptions& options = {"carryover"}) {
    return reader_testing::capture_load(dir, verbosity, ptlink_load, options);
}

/// Writes `d` into a fresh directory and loads it; the store keeps the result.
inline LoadResult load(const PtlinkData& d) {
    testing_support::TempDir dir;
    ptlink_write(dir.path().string(), d);
    return load_dir(dir.path().string());
}

/// The bytes of one generated file of `d`.
inline std::string file_of(const PtlinkData& d, const std::string& name) {
    testing_support::TempDir dir;
    ptlink_write(dir.path().string(), d);
    return testing_support::read_file(dir.path() / name);
}

/// Loads a directory in which `name` holds exactly `content`, beside the
/// files of `d`.
inline LoadResult load_with(const PtlinkData& d, const std::string& name, const std::string& content) {
    testing_support::TempDir dir;
    ptlink_write(dir.path().string(), d);
    dir.write(name, content);
    return load_dir(dir.path().string());
}

/// The first `n` bytes of a password field.
inline std::string pass_bytes(const Password& p, std::size_t n = 32) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(p[i]);
    return out;
}

/// The names in a group's nicks, in order.
inline std::vector<std::string> members(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

/// Builds file contents byte by byte, big-endian like the files.
struct Bytes {
    std::string s;
    Bytes& u8(unsigned v) {
        s += static_cast<char>(v);
        return *this;
    }
    Bytes& u16(unsigned v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& str(const char* text) {
        if (!text) return u16(0);
        u16(static_cast<unsigned>(std::strlen(text) + 1));
        s += text;
        return u8(0);
    }
    Bytes& field(const std::string& text, std::size_t size) {
        std::string f = text.substr(0, size);
        f.resize(size, '\0');
        s += f;
        return *this;
    }
};

}  // namespace ptlink_testing
