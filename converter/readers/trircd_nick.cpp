// nick.db: one record per nickname in 256 runs. Every nickname comes with a
// provisional group; a linked nickname names the nickname it belongs with,
// and once the whole file is read it joins that one's group and its own
// provisional group leaves the store.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/trircd_common.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"

namespace {

constexpr int NICK_RUNS = 256;

constexpr std::uint16_t STATUS_ENCRYPTED = 0x0001;

// Bits 0x0001, 0x0002 and 0x0008 to 0x0800 keep their place; bit 31 stands
// for the two privilege bits of the document's group flags.
constexpr std::uint32_t GROUP_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0FF8;
constexpr std::uint32_t GROUP_FLAG_PRIVILEGED = 0x80000000u;
constexpr std::int32_t GROUP_FLAGS_PRIVILEGED = 0x1000 | 0x2000;

// What a linked nickname waits with until the file has been read.
struct PendingLink {
    std::string target;
    NickGroupInfo* provisional;  // nullptr once it has left the store
    unsigned visited = 0;        // the last chain walk that met this nickname
};

using PendingLinks = std::unordered_map<const NickInfo*, PendingLink>;

std::int32_t group_flags(std::uint32_t flags) {
    auto kept = static_cast<std::int32_t>(flags & GROUP_FLAGS_KEPT);
    if (flags & GROUP_FLAG_PRIVILEGED) kept |= GROUP_FLAGS_PRIVILEGED;
    return kept;
}

// Fields 13 to 22 of a main nickname's record.
void read_main_fields(DbFile& f, NickGroupInfo& ng) {
    ng.flags = group_flags(dbf_get_u32(f));
    if (dbf_get_u8(f) != 0) ng.suspendinfo = trircd_read_suspension(f);
    ng.access = trircd_read_strings(f, dbf_get_u16(f));
    std::uint16_t memo_count = dbf_get_u16(f);
    ng.memos.memomax = dbf_get_s16(f);
    trircd_read_memos(f, memo_count, 0x0001, ng.memos.memos);
    dbf_get_u16(f);  // channel count
    dbf_get_u16(f);  // channel limit: the importing side's default applies
    ng.language = dbf_get_s16(f);
}

struct NickReader {
    DbFile& f;
    std::FILE* diag;
    PendingLinks links;
    bool warned_encrypted = false;

    void read_record() {
        NickGroupInfo* ng = nullptr;
        NickInfo* ni = nick_create(dbf_get_text_field(f, 32), ng);
        trircd_read_password(f, ng->pass);
        ng->url = dbf_get_str(f);
        ng->email = dbf_get_str(f);
        Text usermask = dbf_get_str(f);
        ni->last_usermask = usermask ? std::move(usermask) : Text("@");
        ni->last_realname = dbf_get_str(f).value_or("");
        ni->last_quit = dbf_get_str(f);
        ni->time_registered = static_cast<Time>(dbf_get_u32(f));
        ni->last_seen = static_cast<Time>(dbf_get_u32(f));

        std::uint16_t status = dbf_get_u16(f);
        if ((status & STATUS_ENCRYPTED) && !warned_encrypted) {
            warned_encrypted = true;
            std::fputs("Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
                       "         encryption module in your Services configuration.\n",
                       diag);
        }
        NickGroupInfo* provisional = ng;
        if (status & NS_FORBIDDEN) {
            ni->status = static_cast<std::int16_t>(ni->status | NS_FORBIDDEN);
            nickgroup_remove(ng);
            provisional = nullptr;
            ni->nickgroup = 0;
        }
        if (status & NS_NOEXPIRE) ni->status = static_cast<std::int16_t>(ni->status | NS_NOEXPIRE);

        Text link = dbf_get_str(f);
        dbf_get_u16(f);  // link count
        if (link) {
            links.emplace(ni, PendingLink{std::move(*link), provisional});
            dbf_get_u16(f);
            return;
        }
        read_main_fields(f, *ng);
    }

    // Joins every linked nickname, in nick-list order, to the group of the
    // nickname at the end of its chain of links, or drops it.
    void resolve_links() {
        Store& s = store();
        unsigned walk = 0;
        for (NickInfo* ni = s.nicks.first(); ni; ni = s.nicks.next()) {
            auto own = links.find(ni);
            if (own == links.end()) continue;
            PendingLink& link = own->second;
            link.visited = ++walk;
            resolve(ni, link, walk);
            links.erase(own);  // the link target is dropped in every case
        }
    }

    void resolve(NickInfo* ni, PendingLink& link, unsigned walk) {
        const std::string* name = &link.target;
        NickInfo* reached = nullptr;
        for (;;) {
            reached = nick_find(*name);
            if (!reached) {
                fmt::print(diag, "Warning: dropping nick {} linked to nonexistent nick {}\n", ni->nick.view(),
                           *name);
                nick_remove(ni);
                return;
            }
            auto next = links.find(reached);
            if (next == links.end()) break;  // no link target: the main nickname
            if (next->second.visited == walk) {
                fmt::print(diag, "Warning: dropping nick {} with circular link\n", ni->nick.view());
                nick_remove(ni);
                return;
            }
            next->second.visited = walk;
            name = &next->second.target;
        }
        // A forbidden nickname's provisional group has left the store
        // already; taking it out a second time must not happen.
        if (link.provisional) {
            nickgroup_remove(link.provisional);
            link.provisional = nullptr;
        }
        ni->nickgroup = reached->nickgroup;
        if (NickGroupInfo* ng = nickgroup_find(ni->nickgroup)) {
            nickgroup_add_nick(*ng, ni->nick.view());
        } else if (ni->nickgroup != 0) {
            fmt::print(diag, "Warning: Nick group {} for nick {} not found -- program bug?  Output may be corrupt.",
                       static_cast<int>(ni->nickgroup), ni->nick.view());
        }
    }
};

}  // namespace

void trircd_read_nick(DbFile& f, std::int32_t /*version*/, std::FILE* diag) {
    NickReader reader{f, diag, {}};
    for (int run = 0; run < NICK_RUNS; ++run) {
        while (dbf_next_in_run(f)) reader.read_record();
    }
    reader.resolve_links();
}
