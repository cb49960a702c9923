// nick.db: one record per nickname, each with a group of its own; linked
// nicknames join the group of the nickname their link leads to once the
// whole file is read.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona_common.hpp"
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
// Marks a nickname whose link is not resolved yet, so that the walks need
// not look every nickname up among the pending links.
constexpr std::int16_t NS_LINK_PENDING = 0x4000;

// A linked nickname waiting for the end of the file.
struct PendingLink {
    std::string target;
    NickGroupInfo* group = nullptr;  // made for it, still in the store
    unsigned walk = 0;               // the last chain walk that met it
};

using PendingLinks = std::unordered_map<NickInfo*, PendingLink>;

struct NickContext {
    DbFile& f;
    std::uint16_t version;
    PtlinkPasswordMethods& methods;
    PendingLinks& links;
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
        ni->status = static_cast<std::int16_t>(ni->status | NS_LINK_PENDING);
        // A forbidden nickname's group is out of the store already: it must
        // not be taken out a second time when the link is resolved.
        PendingLink& pending = c.links[ni];
        pending.target = std::move(*link);
        pending.group = (status & STATUS_FORBIDDEN) ? nullptr : ng;
        return;
    }
    read_group_settings(f, *ng);
}

// Where the chain of links from `ni` ends.
struct ChainEnd {
    NickInfo* master = nullptr;      // the first unlinked (or resolved) nickname
    const std::string* missing = nullptr;  // the name a lookup did not find
    bool circular = false;
};

ChainEnd follow_chain(NickInfo* ni, PendingLink& own, PendingLinks& links, unsigned walk) {
    ChainEnd end;
    PendingLink* at = &own;
    at->walk = walk;
    for (;;) {
        NickInfo* next = nick_find(at->target);
        if (!next) {
            end.missing = &at->target;
            return end;
        }
        if (next == ni) {
            end.circular = true;
            return end;
        }
        auto it = (next->status & NS_LINK_PENDING) ? links.find(next) : links.end();
        if (it == links.end()) {
            end.master = next;
            return end;
        }
        // Every nickname of the chain is marked: the walk ends at the
        // first one met twice.
        if (it->second.walk == walk) {
            end.circular = true;
            return end;
        }
        it->second.walk = walk;
        at = &it->second;
    }
}

// Joins every linked nickname to the group of the nickname its chain of
// links ends at, in the order of the nick list; drops those whose chain is
// circular or leads nowhere.
void resolve_links(PendingLinks& links, std::FILE* diag) {
    if (links.empty()) return;
    Store& s = store();
    unsigned walk = 0;
    for (NickInfo* ni = s.nicks.first(); ni; ni = s.nicks.next()) {
        if (!(ni->status & NS_LINK_PENDING)) continue;
        auto it = links.find(ni);
        if (it == links.end()) continue;
        ChainEnd end = follow_chain(ni, it->second, links, ++walk);
        ni->status = static_cast<std::int16_t>(ni->status & ~NS_LINK_PENDING);
        if (end.circular) {
            fmt::print(diag, "Warning: dropping nick {} with circular link\n", ni->nick.view());
            nick_remove(ni);
            continue;
        }
        if (end.missing) {
            fmt::print(diag, "Warning: dropping nick {} linked to nonexistent nick {}\n", ni->nick.view(),
                       *end.missing);
            nick_remove(ni);
            continue;
        }
        if (it->second.group) nickgroup_remove(it->second.group);
        it->second.group = nullptr;
        ni->nickgroup = end.master->nickgroup;
        if (NickGroupInfo* ng = nickgroup_find(ni->nickgroup)) {
            nickgroup_add_nick(*ng, ni->nick.view());
        } else if (ni->nickgroup != 0) {
            fmt::print(diag, "Warning: Nick group {} for nick {} not found -- program bug?  Output may be corrupt.",
                       static_cast<std::int32_t>(ni->nickgroup), ni->nick.view());
        }
    }
}

}  // namespace

void ptlink_load_nick(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "nick.db", VERSION_LOWEST, VERSION_HIGHEST, version);
    if (!f) return;
    std::uint32_t expected = dbf_get_u32(*f);
    std::uint32_t counted = 0;
    PendingLinks links;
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
    resolve_links(links, diag);
}
