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

// The fields the document has no place for, each named by its neighbour in
// the record. Each is read with the primitive of its encoding, so that a
// short file fails where it would if the field were kept.
enum class Unused { u16, u32, string };
constexpr std::size_t AFTER_PASSWORD_BYTES = 16;  // from VERSION_EMAIL on
constexpr Unused AFTER_URL = Unused::string;
constexpr Unused AFTER_EMAIL = Unused::string;
constexpr Unused BEFORE_USERMASK = Unused::string;
constexpr Unused AFTER_REGISTERED = Unused::u32;
constexpr Unused AFTER_LAST_SEEN = Unused::u32;  // from VERSION_EMAIL on
constexpr Unused BEFORE_STATUS = Unused::u32;
constexpr Unused AFTER_METHOD = Unused::u32;
constexpr Unused BEFORE_LINK = Unused::u16;
constexpr Unused AFTER_LINK = Unused::u16;
constexpr Unused LINKED_TAIL = Unused::u16;  // ends a linked nickname's record
constexpr Unused AFTER_FLAGS = Unused::u32;
constexpr Unused AFTER_LIST_COUNT = Unused::u16;  // between the count and the strings of the unused list
constexpr Unused AFTER_LIST = Unused::u16;
constexpr Unused BEFORE_LANGUAGE = Unused::u16;

void skip(DbFile& f, Unused field) {
    switch (field) {
    case Unused::u16: dbf_get_u16(f); break;
    case Unused::u32: dbf_get_u32(f); break;
    case Unused::string: dbf_get_str(f); break;
    }
}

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
    skip(f, AFTER_FLAGS);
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
    // A list of strings that nothing in the document holds.
    std::int16_t unused_count = dbf_get_s16(f);
    skip(f, AFTER_LIST_COUNT);
    for (std::int16_t i = 0; i < unused_count; ++i) skip(f, Unused::string);
    skip(f, AFTER_LIST);
    skip(f, BEFORE_LANGUAGE);
    ng.language = group_language(dbf_get_u16(f));
}

// Reads one nickname record into a new nickname with its own group.
void read_nick(NickContext& c, std::FILE* diag) {
    DbFile& f = c.f;
    // The strings are read before the nickname and its group are made, with
    // the slots of both lookups loading meanwhile: at a million nicknames
    // each is a cache miss.
    std::string name = dbf_get_text_field(f, 32);
    nick_create_prefetch(name);
    unsigned char pass[32];
    if (dbf_read_block(pass, sizeof pass, f) != 0) dbf_read_error(f);
    if (c.version >= VERSION_EMAIL) dbf_skip(f, AFTER_PASSWORD_BYTES);
    Text url = dbf_get_str(f);
    skip(f, AFTER_URL);
    Text email;
    if (c.version >= VERSION_EMAIL) email = dbf_get_str(f);
    skip(f, AFTER_EMAIL);
    skip(f, BEFORE_USERMASK);
    Text usermask = dbf_get_str(f);
    std::string realname = dbf_get_str(f).value_or("");
    Text quit = dbf_get_str(f);
    auto registered = static_cast<Time>(dbf_get_u32(f));
    skip(f, AFTER_REGISTERED);
    auto seen = static_cast<Time>(dbf_get_u32(f));

    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(name, ng);
    password_copy_bytes(ng->pass, pass, sizeof pass);
    ng->url = url;
    ng->email = email;
    ni->last_usermask = usermask ? std::move(usermask) : Text("@");
    ni->last_realname = realname;
    ni->last_quit = quit;
    ni->time_registered = registered;
    ni->last_seen = seen;
    if (c.version >= VERSION_EMAIL) skip(f, AFTER_LAST_SEEN);
    skip(f, BEFORE_STATUS);
    std::uint16_t status = dbf_get_u16(f);
    ptlink_check_method(c.methods, dbf_get_u16(f), f, true, diag);
    skip(f, AFTER_METHOD);
    skip(f, BEFORE_LINK);
    Text link = dbf_get_str(f);
    skip(f, AFTER_LINK);

    if (status & STATUS_NOEXPIRE) ni->status = static_cast<std::int16_t>(ni->status | NS_NOEXPIRE);
    if (status & STATUS_FORBIDDEN) {
        ni->status = static_cast<std::int16_t>(ni->status | NS_FORBIDDEN);
        nickgroup_remove(ng);
        ni->nickgroup = 0;
    }
    if (link) {
        skip(f, LINKED_TAIL);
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
