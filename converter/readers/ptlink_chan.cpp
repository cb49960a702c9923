// chan.db: the registered channels with their access and autokick lists,
// mode locks, memos and entry message.
#include <fmt/format.h>

#include <cstdio>

#include "converter/clock.hpp"
#include "converter/readers/channel_owners.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona_common.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::uint16_t VERSION_LOWEST = 7;
// Version 8 widened the locked-mode words to 32 bits.
constexpr std::uint16_t VERSION_WIDE_MODES = 8;
// Version 9 added the record count and many more runs.
constexpr std::uint16_t VERSION_COUNTED = 9;
// Version 10 puts a word of its own after each record's introducing byte.
constexpr std::uint16_t VERSION_LEADING_WORD = 10;
constexpr std::uint16_t VERSION_HIGHEST = 10;

constexpr int RUNS_BEFORE_COUNTED = 256;
constexpr int RUNS_COUNTED = 65535;

constexpr std::uint32_t CHAN_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0080 |
                                          0x0200 | 0x0400 | 0x0800;
// Announces one more word after the password method.
constexpr std::uint32_t CHAN_FLAG_EXTRA_WORD = 0x1000;

constexpr ModeBit mode_table[] = {
    {0x0001, 'i'}, {0x0002, 'm'}, {0x0004, 'n'}, {0x0008, 'p'}, {0x0010, 's'}, {0x0020, 't'}, {0x0040, 'k'},
    {0x0080, 'l'}, {0x0200, 'R'}, {0x0400, 'c'}, {0x1000, 'O'}, {0x2000, 'A'}, {0x8000, 0},
};

// Reads one access entry; an unused one, or one whose nickname is unknown,
// is an empty slot. Its nickname goes to `nicks`, looked up with the rest
// of the list.
ChanAccess read_access(DbFile& f, AccessNicks& nicks, std::size_t entry) {
    ChanAccess ca;
    if (dbf_get_u16(f) == 0) return ca;
    ca.level = level_convert(dbf_get_s16(f));
    Text nick = dbf_get_str(f);
    dbf_get_str(f);
    if (nick) nicks.add(entry, std::move(*nick));
    return ca;
}

// Reads one autokick entry; the file keeps no time of setting, so the
// conversion's own time stands in.
AutoKick read_akick(DbFile& f) {
    AutoKick ak;
    if (dbf_get_u16(f) == 0) return ak;
    ak.mask = dbf_get_str(f);
    ak.reason = dbf_get_str(f);
    ak.who = dbf_get_str(f).value_or("");
    ak.lastused = static_cast<Time>(dbf_get_u32(f));
    ak.set = now();
    return ak;
}

struct ChanContext {
    DbFile& f;
    std::uint16_t version;
    PtlinkPasswordMethods& methods;
};

// Reads one channel record and keeps the channel if it is forbidden or has
// a founder.
void read_channel(ChanContext& c, std::FILE* diag) {
    DbFile& f = c.f;
    auto ci = channel_create(dbf_get_text_field(f, 64));
    Text founder = dbf_get_str(f);
    Text successor = dbf_get_str(f);
    channel_set_owners(*ci, founder, successor, diag);
    dbf_get_u16(f);
    dbf_get_u32(f);
    unsigned char pass[32];
    if (dbf_read_block(pass, sizeof pass, f) != 0) dbf_read_error(f);
    password_copy_bytes(ci->founderpass, pass, sizeof pass);
    ci->desc = dbf_get_str(f).value_or("");
    ci->url = dbf_get_str(f);
    ci->email = dbf_get_str(f);
    ci->time_registered = static_cast<Time>(dbf_get_u32(f));
    ci->last_used = static_cast<Time>(dbf_get_u32(f));
    ci->last_topic = dbf_get_str(f);
    ci->last_topic_setter = dbf_get_text_field(f, 32);
    ci->last_topic_time = static_cast<Time>(dbf_get_u32(f));
    std::uint32_t flags = dbf_get_u32(f);
    ci->flags = static_cast<std::int32_t>(flags & CHAN_FLAGS_KEPT);
    ptlink_check_method(c.methods, dbf_get_u16(f), f, false, diag);
    if (flags & CHAN_FLAG_EXTRA_WORD) dbf_get_u32(f);
    // Per-channel levels: the importing side's defaults apply.
    std::int16_t level_count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < level_count; ++i) dbf_get_u16(f);

    // An unused access or autokick slot is one word in the file.
    std::int16_t access_count = dbf_get_s16(f);
    ci->access.reserve(dbf_capped_count(f, access_count, 2));
    AccessNicks nicks;
    for (std::int16_t i = 0; i < access_count; ++i) {
        ci->access.push_back(read_access(f, nicks, static_cast<std::size_t>(i)));
    }
    nicks.resolve(ci->access);
    std::int16_t akick_count = dbf_get_s16(f);
    ci->akick.reserve(dbf_capped_count(f, akick_count, 2));
    for (std::int16_t i = 0; i < akick_count; ++i) ci->akick.push_back(read_akick(f));

    bool wide = c.version >= VERSION_WIDE_MODES;
    std::uint32_t on = wide ? dbf_get_u32(f) : dbf_get_u16(f);
    std::uint32_t off = wide ? dbf_get_u32(f) : dbf_get_u16(f);
    ci->mlock_on = mode_letters(on, mode_table);
    ci->mlock_off = mode_letters(off, mode_table);
    ci->mlock_limit = static_cast<std::int32_t>(dbf_get_u32(f));
    ci->mlock_key = dbf_get_str(f);

    std::int16_t memo_count = dbf_get_s16(f);
    dbf_get_u16(f);
    ci->memos.memomax = MEMOMAX_DEFAULT;
    epona_read_memos(f, memo_count, ci->memos.memos);  // the same memo record
    ci->entry_message = dbf_get_str(f);

    if ((ci->flags & CI_FORBIDDEN) || ci->founder != 0) channel_add(std::move(ci));
}

}  // namespace

void ptlink_load_chan(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "chan.db", VERSION_LOWEST, VERSION_HIGHEST, version);
    if (!f) return;
    bool counted_file = version >= VERSION_COUNTED;
    std::uint32_t expected = counted_file ? dbf_get_u32(*f) : 0;
    std::uint32_t counted = 0;
    ChanContext c{*f, version, methods};
    int runs = counted_file ? RUNS_COUNTED : RUNS_BEFORE_COUNTED;
    for (int run = 0; run < runs; ++run) {
        while (dbf_next_in_run(*f)) {
            if (version >= VERSION_LEADING_WORD) dbf_get_u32(*f);
            read_channel(c, diag);
            ++counted;
        }
    }
    const std::string path = f->filename;
    dbf_close(f);
    if (counted_file) ptlink_check_count(path, expected, counted, "channels", diag);
}
