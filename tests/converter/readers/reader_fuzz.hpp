// Shared by the fuzz targets of the binary readers: an input becomes either
// one file of a scratch data directory, which a loader reads, or a database
// file in memory, which a file reader reads; an input the reader accepts
// then goes through the integrity pass and the writer.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/readers/dbfile.hpp"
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

/// Writes `size` bytes at `data` as the scratch file `name`, which is
/// removed at exit with the directory.
inline void write_scratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static std::vector<std::string> paths;
    std::string path = scratch_dir() + "/" + name;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        if (paths.empty()) {
            std::atexit([] {
                for (const std::string& p : paths) std::remove(p.c_str());
                ::rmdir(scratch_dir().c_str());
            });
        }
        paths.push_back(path);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

/// Where the readers' warnings and the document go: nowhere, so that the
/// fuzzer's log shows only what matters.
inline std::FILE* discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink ? sink : stderr;
}

/// A fixed clock, so that runs are reproducible.
inline void fix_clock() {
    static const bool fixed = setenv("CARRYOVER_NOW", "1200000000", 1) == 0;
    (void)fixed;
}

/// A read handle named `name` over the `size` (at least 1) bytes at `data`,
/// which must outlive it.
inline DbHandle memory_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    auto f = std::make_unique<DbFile>();
    f->mode = 'r';
    f->filename = name;
    f->stream = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f->stream) std::abort();
    f->size = size;
    f->sized = true;
    return f;
}

/// Empties the store, lets `prepare` add what the reader relies on, and runs
/// `read`; fatal errors are the expected outcome of most inputs, and whatever
/// loads must make a document.
template <class Read>
void convert(void (*prepare)(), Read read) {
    store_reset();
    if (prepare) prepare();
    try {
        read();
    } catch (const FatalError&) {
        return;
    } catch (const UsageError&) {
        return;
    }
    check_integrity(discard());
    std::string error;
    if (!write_document(discard(), error)) std::abort();
}

/// Writes the input as `name` and converts with `load` reading the scratch
/// directory.
inline void run(const char* name, const std::uint8_t* data, std::size_t size, void (*prepare)(),
                void (*load)(const std::string&, std::FILE*)) {
    write_scratch(name, data, size);
    convert(prepare, [&] { load(scratch_dir(), discard()); });
}

}  // namespace reader_fuzz
