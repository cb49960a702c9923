// Shared by the SirvNET, Auspice and Bolivia fuzz targets: the first byte of
// an input picks the family (or the file) and the rest becomes one file of a
// scratch data directory, which one loader reads. An input the loader
// accepts then goes through the integrity pass and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/readers/sirv.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace sirv_fuzz {

using reader_fuzz::discard;

/// A loader of one file, given the family the input picked.
using Loader = void (*)(const std::string& dir, SirvFamily family, std::FILE* diag);

/// The file names an input may become, by the choice of its first byte.
struct Names {
    const char* by_pick[3];
};

/// Writes the input after its first byte under the name its first byte
/// picks and converts with `load` given the family that the first byte
/// picks.
inline void run(const Names& names, const std::uint8_t* data, std::size_t size, void (*prepare)(), Loader load) {
    if (size == 0) return;
    int pick = data[0] % 3;
    reader_fuzz::write_scratch(names.by_pick[pick], data + 1, size - 1);
    reader_fuzz::convert(prepare,
                         [&] { load(reader_fuzz::scratch_dir(), static_cast<SirvFamily>(pick), discard()); });
}

/// The same for a file whose name does not depend on the first byte.
inline void run(const char* name, const std::uint8_t* data, std::size_t size, void (*prepare)(), Loader load) {
    run(Names{{name, name, name}}, data, size, prepare, load);
}

/// Nicknames that the sample channels, memos and lists name, one of them
/// forbidden.
inline void add_sample_nicks() {
    for (const char* n : {"Alice", "Bob", "Carol", "dave", "Alicia", "Owner"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(n, ng);
    }
    nick_create("Spammer")->status = NS_FORBIDDEN;
}

}  // namespace sirv_fuzz
