// Shared by the Magick/Wrecked fuzz targets: each input is one file, read
// from memory by one file reader after the version check of the load
// sequence; every input that loads goes on through the integrity pass and
// the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "converter/readers/magick.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace magick_fuzz {

using reader_fuzz::discard;

/// Nicknames for the readers that name them: groups, a linked one, a
/// forbidden one and one left without a group.
inline void add_nicks() {
    for (const char* n :
         {"Alice", "Alicia", "alice_away", "Bob", "Carol", "dave", "Owner", "Helper"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(n, ng);
    }
    nick_create("Spammer")->status = NS_FORBIDDEN;
    nick_create("Hollow");
}

/// Reads the input as the file `name` with `read`, when it begins with
/// version word 5 or 6, into a store that `prepare` (if any) filled first.
inline void run(const char* name, const std::uint8_t* data, std::size_t size, void (*prepare)(),
                void (*read)(DbFile&, std::int32_t, std::FILE*)) {
    if (size == 0) return;
    DbHandle f = reader_fuzz::memory_file(name, data, size);
    std::int32_t version = 0;
    if (dbf_read_u32(version, *f) != 0) return;
    if (version != MAGICK_VERSION && version != WRECKED_VERSION) return;
    reader_fuzz::convert(prepare, [&] { read(*f, version, discard()); });
}

}  // namespace magick_fuzz
