// Shared by the fuzz targets of the binary readers: each input becomes one
// file of a scratch data directory, which one loader then reads; an input
// the loader accepts then goes through the integrity pass and the writer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "converter/xml_writer.hpp"

namespace reader_fuzz {

/// The scratch directory, made once per process and removed at exit.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-reader-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

/// Removes the scratch files of `name` at exit.
inline void remove_at_exit(const char* name) {
    static std::string path;
    path = scratch_dir() + "/" + name;
    std::atexit([] {
        std::remove(path.c_str());
        ::rmdir(scratch_dir().c_str());
    });
}

/// Where the loaders' warnings and the document go: nowhere, so that the
/// fuzzer's log shows only what matters.
inline std::FILE* discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink ? sink : stderr;
}

/// Writes the input as `name`, empties the store, lets `prepare` add what the
/// loader relies on, and runs `load`; fatal errors are the expected outcome
/// of most inputs, and whatever loads must make a document.
inline void run(const char* name, const std::uint8_t* data, std::size_t size, void (*prepare)(),
                void (*load)(const std::string&, std::FILE*)) {
    static bool registered = false;
    if (!registered) {
        remove_at_exit(name);
        registered = true;
    }
    std::string path = scratch_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    store_reset();
    if (prepare) prepare();
    try {
        load(scratch_dir(), discard());
    } catch (const FatalError&) {
        return;
    } catch (const UsageError&) {
        return;
    }
    check_integrity(discard());
    std::string error;
    if (!write_document(discard(), error)) std::abort();
}

}  // namespace reader_fuzz
