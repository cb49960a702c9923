// Ready-made SirvNET, Auspice and Bolivia data: the sample directories
// shipped with the sources, and large generated directories for
// measurements.
#pragma once

#include <cstdint>
#include <string>

#include "testdata/sirv_writer.hpp"

/// The sample network of a family: nicknames with every flag the family
/// maps (forbidden, encrypted passwords, Bolivia suspensions, Auspice links
/// of every outcome), channels with access and autokick lists, mode locks,
/// suspensions, a forbidden channel and successors, memo boxes, the
/// operator lists, autokills, triggers and Bolivia's line bans. `version`
/// is SirvNET's version word for every file (5 to 8) or Auspice's for
/// chan.db (7 or 8); Bolivia has one.
SirvData sirv_sample(SirvFamily family, std::uint32_t version);

/// The example directories under examples/: name, family and version.
struct SirvExample {
    const char* dir;
    SirvFamily family;
    std::uint32_t version;
};
inline constexpr SirvExample SIRV_EXAMPLES[] = {
    {"sirv", SirvFamily::sirv, 8},
    {"sirv-2.8", SirvFamily::sirv, 7},
    {"auspice", SirvFamily::auspice, 8},
    {"auspice-2.5", SirvFamily::auspice, 7},
    {"bolivia", SirvFamily::bolivia, 5},
};

/// Writes a directory of `nicks` nicknames (with access masks, and a memo
/// box of two memos each) and `channels` channels (30 access entries and
/// 10 autokicks each), record by record, plus the family's small lists. On
/// Auspice every third nickname is linked to the one two before it.
void sirv_write_bulk(const std::string& dir, SirvFamily family, std::uint32_t nicks, std::uint32_t channels);
