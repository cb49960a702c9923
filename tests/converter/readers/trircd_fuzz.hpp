// Shared by the trircd 4.26 fuzz targets: each input is one file of the
// reader's table, read from memory into a store that holds what the file
// refers to; every input the reader accepts then goes through the integrity
// pass and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "converter/readers/trircd.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace trircd_fuzz {

using reader_fuzz::discard;

/// The nicknames of the sample network: Alice with her linked Alicia, Bob,
/// Carol, and the forbidden Spammer.
inline void add_nicks() {
    for (const char* n : {"Alice", "Bob", "Carol", "dave"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(n, ng);
    }
    NickGroupInfo* alice = nickgroup_of_nick("Alice");
    nick_create("Alicia")->nickgroup = alice->id;
    nickgroup_add_nick(*alice, "Alicia");
    nick_create("Spammer")->status = NS_FORBIDDEN;
}

/// The sample's nicknames and its channels #lobby (four autokicks) and #help.
inline void add_channels() {
    add_nicks();
    auto lobby = channel_create("#lobby");
    lobby->founder = nickgroup_of_nick("Alice")->id;
    lobby->akick.resize(4);
    lobby->akick[0].mask = "*!*@spam.example.com";
    channel_add(std::move(lobby));
    auto help = channel_create("#help");
    help->founder = nickgroup_of_nick("Carol")->id;
    channel_add(std::move(help));
}

/// Reads the input as file `name` after `prepare` filled the store.
inline void run(const char* name, const std::uint8_t* data, std::size_t size, void (*prepare)()) {
    reader_fuzz::fix_clock();
    const TrircdFile* file = trircd_file(name);
    if (!file) std::abort();
    if (size < 4) return;  // no version word: the open refuses it
    DbHandle f = reader_fuzz::memory_file(name, data, size);
    std::int32_t version = 0;
    if (dbf_read_u32(version, *f) != 0) std::abort();
    if (version < file->lowest || version > file->highest) return;
    reader_fuzz::convert(prepare, [&] { file->read(*f, version, discard()); });
}

}  // namespace trircd_fuzz
