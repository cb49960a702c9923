// What the Cygnus fuzz targets share: an in-memory stream over the input
// and a sink for the reader's warnings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "converter/xml_writer.hpp"

namespace cygnus_fuzz {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

/// Where warnings go: printing them would only slow the fuzzer down.
inline std::FILE* sink() {
    static FilePtr devnull(std::fopen("/dev/null", "w"));
    return devnull.get();
}

/// A read-only stream over a copy of the input (valid while `buffer` lives).
inline FilePtr stream_of(const std::uint8_t* data, std::size_t size, std::vector<char>& buffer) {
    buffer.assign(data, data + size);
    if (buffer.empty()) buffer.push_back('\0');
    return FilePtr(fmemopen(buffer.data(), size, "r"));
}

/// Runs fn; a clean rejection of the input is a normal outcome.
template <class Fn>
void tolerate_rejection(Fn fn) {
    try {
        fn();
    } catch (const FatalError&) {
    } catch (const UsageError&) {
    }
}

/// The rest of a conversion on what was loaded: repair and write.
inline void finish_conversion() {
    check_integrity(sink());
    std::string error;
    write_document(sink(), error);
}

/// A fixed clock, so that runs are reproducible.
inline void fix_clock() {
    setenv("CARRYOVER_NOW", "1200000000", 1);
}

}  // namespace cygnus_fuzz
