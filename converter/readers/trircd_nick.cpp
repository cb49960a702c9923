// nick.db: one record per nickname in 256 runs. Every nickname comes with a
// provisional group; a linked nickname names the nickname it belongs with,
// and once the whole file is read it joins that one's group and its own
// provisional group leaves the store.
#include <cstdio>
#include <string>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/nick_links.hpp"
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
    NickLinks links;
    bool warned_encrypted = false;

    void read_record() {
        // The strings are read before the nickname and its group are made,
        // with the slots of both lookups loading meanwhile: at a million
        // nicknames each is a cache miss.
        std::string name = dbf_get_text_field(f, 32);
        nick_create_prefetch(name);
        Password pass;
        trircd_read_password(f, pass);
        Text url = dbf_get_str(f);
        Text email = dbf_get_str(f);
        Text usermask = dbf_get_str(f);
        std::string realname = dbf_get_str(f).value_or("");
        Text quit = dbf_get_str(f);
        auto registered = static_cast<Time>(dbf_get_u32(f));
        auto seen = static_cast<Time>(dbf_get_u32(f));

        NickGroupInfo* ng = nullptr;
        NickInfo* ni = nick_create(name, ng);
        ng->pass = pass;
        ng->url = url;
        ng->email = email;
        ni->last_usermask = usermask ? std::move(usermask) : Text("@");
        ni->last_realname = realname;
        ni->last_quit = quit;
        ni->time_registered = registered;
        ni->last_seen = seen;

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
            links.push_back({ni, std::move(link), provisional});
            dbf_get_u16(f);
            return;
        }
        read_main_fields(f, *ng);
    }
};

}  // namespace

void trircd_read_nick(DbFile& f, std::int32_t /*version*/, std::FILE* diag) {
    NickReader reader{f, diag, {}};
    for (int run = 0; run < NICK_RUNS; ++run) {
        while (dbf_next_in_run(f)) reader.read_record();
    }
    resolve_nick_links(reader.links, LinkedUsermask::keep, diag);
}
