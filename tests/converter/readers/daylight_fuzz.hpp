// Shared by the Daylight and IRCS 1.2 fuzz targets: the input, after a first
// byte that picks the package, is one database file from its version word on,
// read in memory by one file reader; every input the reader accepts goes on
// through the integrity pass and the writer.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/readers/daylight.hpp"
#include "converter/store.hpp"
#include "converter/xml_writer.hpp"

namespace daylight_fuzz {

/// Where warnings and the document go: printing them would only slow the
/// fuzzer down.
inline std::FILE* sink() {
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    return devnull ? devnull : stderr;
}

/// The nicknames that chan.db and oper.db records name: Alice with the
/// linked Alicia, Bob, Carol, dave and the forbidden Spammer.
inline void add_nicknames() {
    for (const char* name : {"Alice", "Bob", "Carol", "dave", "Spammer"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(name, ng);
    }
    NickInfo* alicia = nick_create("Alicia");
    alicia->nickgroup = nick_find("Alice")->nickgroup;
    nickgroup_add_nick(*nickgroup_of_nick("Alice"), "Alicia");
    NickInfo* spammer = nick_find("Spammer");
    nickgroup_remove(nickgroup_find(spammer->nickgroup));
    spammer->nickgroup = 0;
    spammer->status = NS_FORBIDDEN;
}

/// Reads one input with `read` (handle, variant) after `prepare` has filled
/// what the reader relies on; fatal errors are the expected outcome of most
/// inputs.
template <class Read>
void run(const std::uint8_t* data, std::size_t size, void (*prepare)(), Read read) {
    static const bool clock_fixed = setenv("CARRYOVER_NOW", "1200000000", 1) == 0;
    (void)clock_fixed;
    if (size < 1) return;
    DaylightVariant variant = (data[0] & 1) ? DaylightVariant::ircs : DaylightVariant::daylight;
    std::vector<char> bytes(data + 1, data + size);
    if (bytes.empty()) return;  // an empty memory stream cannot be opened
    store_reset();
    if (prepare) prepare();

    auto f = std::make_unique<DbFile>();
    f->mode = 'r';
    f->filename = "fuzz.db";
    f->stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f->stream) std::abort();
    f->size = bytes.size();
    f->sized = true;
    try {
        std::uint32_t version;
        if (dbf_read_u32(version, *f) != 0) return;
        read(*f, variant);
    } catch (const FatalError&) {
        return;
    }
    dbf_close(f);
    check_integrity(sink());
    std::string error;
    write_document(sink(), error);
}

}  // namespace daylight_fuzz
