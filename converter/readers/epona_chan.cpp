// chan.db: the registered channels with their access and autokick lists,
// mode locks and memos.
#include <fmt/format.h>

#include <cstdio>

#include "converter/readers/channel_owners.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona.hpp"
#include "converter/readers/epona_common.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

constexpr int CHAN_RUNS = 256;
// Before version 15 an autokick stored its in-use and is-nick words apart.
constexpr std::int32_t VERSION_AKICK_FLAGS = 15;

constexpr std::int32_t CHAN_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0040 | 0x0080 |
                                         0x0200 | 0x0400 | 0x0800;
constexpr std::uint32_t CHAN_SUSPENDED = 0x10000;

// In output order: 0x8000 (O) comes before 0x0800 (A).
constexpr ModeBit mode_table[] = {
    {0x0001, 'i'}, {0x0002, 'm'},   {0x0004, 'n'},   {0x0008, 'p'},   {0x0010, 's'},   {0x0020, 't'},
    {0x0040, 'k'}, {0x0080, 'l'},   {0x0100, 'R'},   {0x0200, 0},     {0x0400, 'c'},   {0x8000, 'O'},
    {0x0800, 'A'}, {0x1000, 'H'},   {0x2000, 'K'},   {0x4000, 'L'},   {0x10000, 'Q'},  {0x20000, 'S'},
    {0x40000, 'V'}, {0x80000, 'f'}, {0x100000, 'G'}, {0x200000, 'C'}, {0x400000, 'u'},
};

// Reads one access entry; an unused or unknown one is an empty slot. Its
// nickname goes to `nicks`, looked up with the rest of the list.
ChanAccess read_access(DbFile& f, AccessNicks& nicks, std::size_t entry) {
    ChanAccess ca;
    if (dbf_get_u16(f) == 0) return ca;
    ca.level = level_convert(dbf_get_s16(f));
    Text nick = dbf_get_str(f);
    dbf_get_u32(f);
    if (nick) nicks.add(entry, std::move(*nick));
    return ca;
}

// Reads one autokick entry in the layout of the file's version.
AutoKick read_akick(DbFile& f, std::int32_t version) {
    AutoKick ak;
    bool in_use = false;
    bool is_nick = false;
    if (version >= VERSION_AKICK_FLAGS) {
        std::uint16_t flags = dbf_get_u16(f);
        in_use = flags & 0x0001;
        is_nick = flags & 0x0002;
    } else {
        in_use = dbf_get_u16(f) != 0;
        if (in_use) is_nick = dbf_get_u16(f) != 0;
    }
    if (!in_use) return ak;
    Text mask = dbf_get_str(f);
    Text reason = dbf_get_str(f);
    Text who = dbf_get_str(f);
    auto set = static_cast<Time>(dbf_get_u32(f));
    if (is_nick && mask) mask = fmt::format("{}!*@*", *mask);
    ak.mask = std::move(mask);
    if (ak.mask) {
        ak.reason = std::move(reason);
        ak.who = who.value_or("");
        ak.set = set;
    }
    return ak;
}

// Reads a signed count and then that many u16 words, keeping none of them.
void skip_word_list(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) dbf_get_u16(f);
}

// Reads one channel record and keeps the channel if it is forbidden or has
// a founder.
void read_channel(DbFile& f, std::int32_t version, std::FILE* diag) {
    auto ci = channel_create(dbf_get_text_field(f, 64));
    Text founder = dbf_get_str(f);
    Text successor = dbf_get_str(f);
    channel_set_owners(*ci, founder, successor, diag);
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
    if (flags & CHAN_SUSPENDED) {
        ci->suspendinfo = suspendinfo_create("<unknown>", "Unknown, imported from Anope Services", 0);
    }
    dbf_get_str(f);
    dbf_get_str(f);
    dbf_get_u16(f);
    skip_word_list(f);  // per-channel levels: the importing side's defaults apply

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
    for (std::int16_t i = 0; i < akick_count; ++i) ci->akick.push_back(read_akick(f, version));

    ci->mlock_on = mode_letters(dbf_get_u32(f), mode_table);
    ci->mlock_off = mode_letters(dbf_get_u32(f), mode_table);
    ci->mlock_limit = static_cast<std::int32_t>(dbf_get_u32(f));
    ci->mlock_key = dbf_get_str(f);
    ci->mlock_flood = dbf_get_str(f);
    ci->mlock_link = dbf_get_str(f);

    std::int16_t memo_count = dbf_get_s16(f);
    dbf_get_u16(f);
    ci->memos.memomax = MEMOMAX_DEFAULT;
    epona_read_memos(f, memo_count, ci->memos.memos);
    ci->entry_message = dbf_get_str(f);

    dbf_get_str(f);
    dbf_get_u32(f);
    skip_word_list(f);
    for (int i = 0; i < 5; ++i) dbf_get_u16(f);
    std::int16_t words = dbf_get_s16(f);
    for (std::int16_t i = 0; i < words; ++i) {
        if (dbf_get_u16(f) != 0) {
            dbf_get_str(f);
            dbf_get_u16(f);
        }
    }

    if ((ci->flags & CI_FORBIDDEN) || ci->founder != 0) channel_add(std::move(ci));
}

}  // namespace

void epona_load_chan(const std::string& dir, std::FILE* diag) {
    std::int32_t version = 0;
    DbHandle f = dbf_open_source(dir, "chan.db", 14, 16, &version);
    for (int run = 0; run < CHAN_RUNS; ++run) {
        while (dbf_next_in_run(*f)) read_channel(*f, version, diag);
    }
    dbf_close(f);
}
