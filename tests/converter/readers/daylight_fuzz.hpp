// Shared by the Daylight and IRCS 1.2 fuzz targets: the input, after a first
// byte that picks the package, is one database file from its version word on,
// read in memory by one file reader; every input the reader accepts goes on
// through the integrity pass and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/readers/daylight.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace daylight_fuzz {

/// Where warnings and the document go: printing them would only slow the
/// fuzzer down.
using reader_fuzz::discard;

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
/// what the reader relies on.
template <class Read>
void run(const std::uint8_t* data, std::size_t size, void (*prepare)(), Read read) {
    reader_fuzz::fix_clock();
    if (size < 2) return;  // no package byte, or an empty memory stream, which cannot be opened
    DaylightVariant variant = (data[0] & 1) ? DaylightVariant::ircs : DaylightVariant::daylight;
    DbHandle f = reader_fuzz::memory_file("fuzz.db", data + 1, size - 1);
    std::uint32_t version;
    if (dbf_read_u32(version, *f) != 0) return;
    reader_fuzz::convert(prepare, [&] { read(*f, variant); });
}

}  // namespace daylight_fuzz
