// Shared by the SirvNET, Auspice and Bolivia fuzz targets: the first byte of
// an input picks the family (or the file) and the rest becomes one file of a
// scratch data directory, which one loader reads. An input the loader
// accepts then goes through the integrity pass and the writer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/readers/sirv.hpp"
#include "converter/store.hpp"
#include "converter/xml_writer.hpp"

namespace sirv_fuzz {

/// The scratch directory, made once per process and removed at exit with
/// the one file the target writes.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-sirv-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

/// Where warnings and the document go: nowhere.
inline std::FILE* discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink ? sink : stderr;
}

/// A loader of one file, given the family the input picked.
using Loader = void (*)(const std::string& dir, SirvFamily family, std::FILE* diag);

/// The file names an input may become, by the choice of its first byte.
struct Names {
    const char* by_pick[3];
};

/// Writes the input after its first byte under the name its first byte
/// picks, empties the store, lets `prepare` add what the loader relies on
/// and runs `load` with the family that the first byte picks; fatal errors
/// are the expected outcome of most inputs.
inline void run(const Names& names, const std::uint8_t* data, std::size_t size, void (*prepare)(), Loader load) {
    if (size == 0) return;
    static std::string paths[3];
    if (paths[0].empty()) {
        for (int i = 0; i < 3; ++i) paths[i] = scratch_dir() + "/" + names.by_pick[i];
        std::atexit([] {
            for (const std::string& p : paths) std::remove(p.c_str());
            ::rmdir(scratch_dir().c_str());
        });
    }
    int pick = data[0] % 3;
    std::FILE* f = std::fopen(paths[pick].c_str(), "wb");
    if (!f) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
    std::fclose(f);
    store_reset();
    if (prepare) prepare();
    try {
        load(scratch_dir(), static_cast<SirvFamily>(pick), discard());
    } catch (const FatalError&) {
        return;
    }
    check_integrity(discard());
    std::string error;
    write_document(discard(), error);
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
