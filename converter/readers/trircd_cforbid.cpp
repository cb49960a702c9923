// cforbid.db: a flat sequence of per-channel records holding the set and
// last-used times of the channels' autokicks, which chan.db lacks.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/trircd_common.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"

namespace {

// The reader consumes every field even when the channel is unknown, because a record carries no
// length and the next one starts where this one stops. The ci pointer only decides whether values
// are stored, so chan.db must have been read first.
void read_record(DbFile& f, std::FILE* diag) {
    std::string name = dbf_get_text_field(f, 64);
    ChannelInfo* ci = channel_find(name);
    if (!ci) fmt::print(diag, "Warning: cforbid data for nonexistent channel {}, ignoring\n", name);
    if (dbf_get_u8(f) != 0) {
        dbf_skip(f, 32);
        dbf_get_str(f);
    }
    std::uint16_t count = dbf_get_u16(f);
    if (ci && count != ci->akick.size()) {
        fmt::print(diag, "Warning: autokick count mismatch (chan.db: {}, cforbid.db: {}); databases may be corrupt\n",
                   ci->akick.size(), count);
    }
    // A slot whose word is 0 has no times after it but still uses up its index: with words 0 then
    // 1, the times read belong to akick[1].
    for (std::uint32_t i = 0; i < count; ++i) {
        if (dbf_get_u16(f) == 0) continue;
        auto set = static_cast<Time>(dbf_get_u32(f));
        auto lastused = static_cast<Time>(dbf_get_u32(f));
        dbf_get_u32(f);
        // With count 5 and three autokicks, entries 3 and 4 are read and dropped.
        if (ci && i < ci->akick.size()) {
            ci->akick[i].set = set;
            ci->akick[i].lastused = lastused;
        }
    }
    std::uint16_t unused = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < unused; ++i) {
        if (dbf_get_u16(f) != 0) dbf_get_u32(f);
    }
    // The closing byte must be 0; another value suggests the reads have fallen out of step with
    // the file.
    if (dbf_get_u8(f) != 0) dbf_corrupt(f);
}

}  // namespace

void trircd_read_cforbid(DbFile& f, std::int32_t /*version*/, std::FILE* diag) {
    trircd_read_flat(f, diag, [&] { read_record(f, diag); });
}
