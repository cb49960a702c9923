// Pieces shared by the SirvNET, Auspice and Bolivia file loaders: the family
// check, the version-checked open per family, raw records read as far as
// the file goes, and the guards on counts read from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/raw_record.hpp"
#include "converter/readers/sirv.hpp"

/// Records of nick.db, chan.db, memo.db and admin.db lie in this many runs.
inline constexpr int SIRV_RUNS = 223;

/// The accepted version words of one file: lowest and highest per family,
/// in the order of the family numbers.
struct SirvVersions {
    std::int32_t lowest[3];
    std::int32_t highest[3];
};

/// Throws "BUG: invalid type N to <loader>()" for a family outside the three.
void sirv_check_family(SirvFamily family, std::string_view loader);

/// Opens dir/name with the version bounds of the family.
DbHandle sirv_open(const std::string& dir, std::string_view name, SirvFamily family,
                   const SirvVersions& versions, std::int32_t* version = nullptr);

/// A raw record of `size` bytes; when the file ends inside it, the bytes it
/// lacks read as zeros and the reads that follow fail.
RawRecord sirv_get_raw(DbFile& f, std::size_t size);

/// How many of `count` items of at least `min_bytes` each to reserve room
/// for. A count that the rest of the file cannot hold is a read error, so
/// that nothing is ever allocated for data that is not there.
std::size_t sirv_room_for(const DbFile& f, std::uint32_t count, std::size_t min_bytes);

/// A string that is in the file only when its presence field was set.
Text sirv_get_if(DbFile& f, bool present);

/// Reads `count` strings and keeps none of them.
void sirv_skip_strings(DbFile& f, std::uint32_t count);

/// The smallest string in a file: a null one, its two length bytes.
inline constexpr std::size_t SIRV_MIN_STRING = 2;
