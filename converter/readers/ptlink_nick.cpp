// nick.db: one record per nickname, each with a group of its own; linked
// nicknames join the group of the nickname their link leads to once the
// whole file is read.
#include <cstdio>
#include <string>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona_common.hpp"
#include "converter/readers/nick_links.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::uint16_t VERSION_LOWEST = 6;
// Version 7 added a 16-byte block after the password, the e-mail address and
// a time after last seen.
constexpr std::uint16_t VERSION_EMAIL = 7;
// From version 9 on each record starts with a word of its own.
constexpr std::uint16_t VERSION_LEADING_WORD = 9;
// From version 10 on records follow one another up to the end of the file.
constexpr std::uint16_t VERSION_NO_RUNS = 10;
// Version 11 differs from 10 only in how that leading word is used.
constexpr std::uint16_t VERSION_HIGHEST = 11;

constexpr int NICK_RUNS = 256;

constexpr std::uint16_t STATUS_FORBIDDEN = 0x0002;
constexpr std::uint16_t STATUS_NOEXPIRE = 0x0004;
constexpr std::uint32_t FLAGS_KEPT = 0x0001 | 0x0FF8;
constexpr std::uint32_t FLAGS_SUSPENDED = 0x0002 | 0x4000;
struct NickContext {
    DbFile& f;
    std::uint16_t version;
    PtlinkPasswordMethods& methods;
    NickLinks& links;
};

// The language index of the document for the file's index.
std::int16_t group_language(std::uint16_t language) {
    switch (language) {
        case 0: return 0;
        case 1: return 5;
        case 2: return 7;
        case 3: return 9;
        case 4: return 8;
        default: return LANG_DEFAULT;
    }
}

// The part of a record that only unlinked nicknames have: flags,
// suspension, automatic joins, memos and language.
void read_group_settings(DbFile& f, NickGroupInfo& ng) {
    std::uint32_t flags = dbf_get_u32(f);
    dbf_get_u32(f);
    ng.flags = static_cast<std::int32_t>(flags & FLAGS_KEPT);
    if (flags & FLAGS_SUSPENDED) {
        auto expires = static_cast<Time>(dbf_get_u32(f));
        ng.suspendinfo = suspendinfo_create("<unknown>", "Unknown (imported from PTlink IRC Services)", expires);
    }
    std::int16_t ajoin_count = dbf_get_s16(f);
    ng.ajoin.reserve(dbf_capped_count(f, ajoin_count, 2));  // a null string is two bytes
    for (std::int16_t i = 0; i < ajoin_count; ++i) ng.ajoin.push_back(dbf_get_str(f).value_or(""));
    std::int16_t memo_count = dbf_get_s16(f);
    ng.memos.memomax = dbf_get_s16(f);
    epona_read_memos(f, memo_count, ng.memos.memos);  // the same memo record
    std::int16_t unused_count = dbf_get_s16(f);
    dbf_get_u16(f);
    for (std::int16_t i = 0; i < unused_count; ++i) dbf_get_str(f);
    dbf_get_u16(f);
    dbf_get_u16(f);
    ng.language = group_language(dbf_get_u16(f));
}

// Reads one nickname record into a new nickname with its own group.
void read_nick(NickContext& c, std::FILE* diag) {
    DbFile& f = c.f;
    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(dbf_get_text_field(f, 32), ng);
    unsigned char pass[32];
    if (dbf_read_block(pass, sizeof pass, f) != 0) dbf_read_error(f);
    password_copy_bytes(ng->pass, pass, sizeof pass);
    if (c.version >= VERSION_EMAIL) dbf_skip(f, 16);
    ng->url = dbf_get_str(f);
    dbf_get_str(f);
    if (c.version >= VERSION_EMAIL) ng->email = dbf_get_str(f);
    dbf_get_str(f);
    dbf_get_str(f);
    Text usermask = dbf_get_str(f);
    ni->last_usermask = usermask ? std::move(usermask) : Text("@");
    ni->last_realname = dbf_get_str(f).value_or("");
    ni->last_quit = dbf_get_str(f);
    ni->time_registered = static_cast<Time>(dbf_get_u32(f));
    dbf_get_u32(f);
    ni->last_seen = static_cast<Time>(dbf_get_u32(f));
    if (c.version >= VERSION_EMAIL) dbf_get_u32(f);
    dbf_get_u32(f);
    std::uint16_t status = dbf_get_u16(f);
    ptlink_check_method(c.methods, dbf_get_u16(f), f, true, diag);
    dbf_get_u32(f);
    dbf_get_u16(f);
    Text link = dbf_get_str(f);
    dbf_get_u16(f);

    if (status & STATUS_NOEXPIRE) ni->status = static_cast<std::int16_t>(ni->status | NS_NOEXPIRE);
    if (status & STATUS_FORBIDDEN) {
        ni->status = static_cast<std::int16_t>(ni->status | NS_FORBIDDEN);
        nickgroup_remove(ng);
        ni->nickgroup = 0;
    }
    if (link) {
        dbf_get_u16(f);
        ni->nickgroup = 0;
        // A forbidden nickname's group is out of the store already: it must
        // not be taken out a second time when the link is resolved.
        c.links.push_back({ni, std::move(link), (status & STATUS_FORBIDDEN) ? nullptr : ng});
        return;
    }
    read_group_settings(f, *ng);
}

}  // namespace

void ptlink_load_nick(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "nick.db", VERSION_LOWEST, VERSION_HIGHEST, version);
    if (!f) return;
    std::uint32_t expected = dbf_get_u32(*f);
    std::uint32_t counted = 0;
    NickLinks links;
    NickContext c{*f, version, methods, links};
    if (version >= VERSION_NO_RUNS) {
        // The end of the file shows as the missing leading word of a record.
        std::uint32_t leading;
        while (dbf_read_u32(leading, *f) == 0) {
            read_nick(c, diag);
            ++counted;
        }
    } else {
        for (int run = 0; run < NICK_RUNS; ++run) {
            while (dbf_next_in_run(*f)) {
                if (version >= VERSION_LEADING_WORD) dbf_get_u32(*f);
                read_nick(c, diag);
                ++counted;
            }
        }
    }
    const std::string path = f->filename;
    dbf_close(f);
    ptlink_check_count(path, expected, counted, "nicks", diag);
    resolve_nick_links(links, LinkedUsermask::keep, diag);
}
