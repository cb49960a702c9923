// nick.db: one raw record per nickname, each with a group of its own, then
// its strings; Auspice adds auto-join channels and memos, and marks linked
// nicknames, which join the group of the nickname they name once the whole
// file is read.
#include <cstdio>

#include "converter/clock.hpp"
#include "converter/readers/nick_links.hpp"
#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr SirvVersions NICK_VERSIONS = {{5, 6, 5}, {8, 6, 5}};

constexpr std::size_t NICK_RECORD = 132;
constexpr std::size_t SIRV_BLOCK = 24;
constexpr std::size_t AUSPICE_BLOCK = 56;

// Offsets in the raw record.
constexpr std::size_t N_NICK = 8;
constexpr std::size_t N_PASS = 40;
constexpr std::size_t N_USERMASK = 72;
constexpr std::size_t N_REALNAME = 76;
constexpr std::size_t N_REGISTERED = 80;
constexpr std::size_t N_LAST_SEEN = 84;
constexpr std::size_t N_ACCESS_COUNT = 88;
constexpr std::size_t N_FLAGS = 96;
constexpr std::size_t N_MEMOMAX = 104;
constexpr std::size_t N_URL = 108;
constexpr std::size_t N_EMAIL = 112;
constexpr std::size_t N_DROPPED[] = {116, 120, 124, 128};
// Offsets in SirvNET's block.
constexpr std::size_t S_DROPPED = 4;
// Offsets in Auspice's block.
constexpr std::size_t A_DROPPED_FIRST[] = {4, 8};
constexpr std::size_t A_DROPPED_LATER[] = {12, 16, 20};
constexpr std::size_t A_QUIT = 24;
constexpr std::size_t A_AJOIN_COUNT = 32;
constexpr std::size_t A_DROP_COUNT = 40;
constexpr std::size_t A_MEMO_COUNT = 48;

constexpr std::uint32_t NF_KEPT = 0x0001 | 0x0002 | 0x0010 | 0x0020 | 0x0040 | 0x0080;
constexpr std::uint32_t NF_FORBIDDEN = 0x0004;
constexpr std::uint32_t NF_ENCRYPTED = 0x0008;
constexpr std::uint32_t NF_NOEXPIRE = 0x0200;
constexpr std::uint32_t NF_NO_MEMOS = 0x1000;
constexpr std::uint32_t NF_GROUP_0100 = 0x2000;
constexpr std::uint32_t NF_BOLIVIA_SUSPENDED = 0x20000;
constexpr std::uint32_t NF_AUSPICE_LINKED = 0x800000;

constexpr const char* ENCRYPTED_WARNING =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n";

// The fields of one record that are read before the nickname is created.
struct NickStrings {
    Text url;
    Text email;
    Text last_quit;
    Text last_usermask;
    Text last_realname;
};

// Reads the strings between the record and the access masks, in file order.
NickStrings read_strings(DbFile& f, SirvFamily family, const RawRecord& r, const RawRecord& block) {
    NickStrings s;
    s.url = sirv_get_if(f, r.present(N_URL));
    s.email = sirv_get_if(f, r.present(N_EMAIL));
    bool auspice = family == SirvFamily::auspice;
    if (auspice) {
        for (std::size_t at : A_DROPPED_FIRST) sirv_get_if(f, block.present(at));
    }
    for (std::size_t at : N_DROPPED) sirv_get_if(f, r.present(at));
    if (family == SirvFamily::sirv) sirv_get_if(f, block.present(S_DROPPED));
    if (auspice) {
        for (std::size_t at : A_DROPPED_LATER) sirv_get_if(f, block.present(at));
        s.last_quit = sirv_get_if(f, block.present(A_QUIT));
    }
    // Only Auspice says whether these two are there.
    s.last_usermask = sirv_get_if(f, !auspice || r.present(N_USERMASK));
    s.last_realname = sirv_get_if(f, !auspice || r.present(N_REALNAME));
    return s;
}

// Reads `count` strings into a list; a null one is kept as an empty text.
void read_list(DbFile& f, std::uint32_t count, TextList& list) {
    list.reserve(sirv_room_for(f, count, SIRV_MIN_STRING));
    for (std::uint32_t i = 0; i < count; ++i) list.push_back(dbf_get_str(f).value_or(""));
}

// Reads Auspice's memo texts: the group's memos, numbered from 1, sent by
// the nickname itself at the time of the conversion.
void read_auspice_memos(DbFile& f, std::uint32_t count, const NickInfo& ni, NickGroupInfo& ng) {
    ng.memos.memos.reserve(sirv_room_for(f, count, SIRV_MIN_STRING));
    Time stamp = now();
    for (std::uint32_t i = 0; i < count; ++i) {
        Memo m;
        m.number = i + 1;
        m.time = stamp;
        m.sender = ni.nick.view();
        m.text = dbf_get_str(f);
        ng.memos.memos.push_back(std::move(m));
    }
}

// Applies the flags word to the new nickname and its group. A forbidden
// nickname loses its group; a linked one leaves it once it has joined the
// group its link leads to.
void apply_flags(std::uint32_t flags, SirvFamily family, NickInfo& ni, NickGroupInfo& ng, NickLinks& links,
                 bool& warned_encrypted, std::FILE* diag) {
    ng.flags = static_cast<std::int32_t>(flags & NF_KEPT);
    if (flags & NF_GROUP_0100) ng.flags |= 0x0100;
    if ((flags & NF_ENCRYPTED) && !warned_encrypted) {
        std::fputs(ENCRYPTED_WARNING, diag);
        warned_encrypted = true;
    }
    if (flags & NF_NOEXPIRE) ni.status |= NS_NOEXPIRE;
    if (flags & NF_NO_MEMOS) ng.memos.memomax = 0;
    if (family == SirvFamily::bolivia && (flags & NF_BOLIVIA_SUSPENDED)) {
        ng.suspendinfo = suspendinfo_create("<unknown>", "Unknown (imported from Bolivia IRC Services)", 0);
    }
    if (flags & NF_FORBIDDEN) {
        ni.status |= NS_FORBIDDEN;
        ni.nickgroup = 0;
        ni.last_usermask.reset();
        nickgroup_remove(&ng);
    } else if (family == SirvFamily::auspice && (flags & NF_AUSPICE_LINKED)) {
        // The last user mask names the nickname it is linked to; one linked
        // to nothing keeps no group, and the integrity pass drops it.
        ni.nickgroup = 0;
        if (ni.last_usermask) links.push_back({&ni, ni.last_usermask, &ng});
    }
}

// Reads one record with everything that follows it.
void read_nick(DbFile& f, SirvFamily family, NickLinks& links, bool& warned_encrypted, std::FILE* diag) {
    RawRecord r = sirv_get_raw(f, NICK_RECORD);
    // The slots of both lookups of nick_create load while the strings are
    // read: at a million nicknames each is a cache miss.
    std::string name = r.text(N_NICK, 32);
    nick_create_prefetch(name);
    RawRecord block;
    if (family == SirvFamily::sirv) block = sirv_get_raw(f, SIRV_BLOCK);
    if (family == SirvFamily::auspice) block = sirv_get_raw(f, AUSPICE_BLOCK);
    NickStrings s = read_strings(f, family, r, block);

    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(name, ng);
    password_copy_bytes(ng->pass, r.bytes.data() + N_PASS, 32);
    ni->last_usermask = std::move(s.last_usermask);
    ni->last_realname = std::move(s.last_realname);
    ni->last_quit = std::move(s.last_quit);
    ni->time_registered = r.s32(N_REGISTERED);
    ni->last_seen = r.s32(N_LAST_SEEN);
    ng->url = std::move(s.url);
    ng->email = std::move(s.email);
    ng->memos.memomax = static_cast<std::int16_t>(r.u32(N_MEMOMAX));
    read_list(f, r.u32(N_ACCESS_COUNT), ng->access);
    apply_flags(r.u32(N_FLAGS), family, *ni, *ng, links, warned_encrypted, diag);

    if (family == SirvFamily::auspice) {
        read_list(f, block.u32(A_AJOIN_COUNT), ng->ajoin);
        sirv_skip_strings(f, block.u32(A_DROP_COUNT));
        if (std::uint32_t memos = block.u32(A_MEMO_COUNT)) read_auspice_memos(f, memos, *ni, *ng);
    }
}

}  // namespace

void sirv_load_nick(const std::string& dir, SirvFamily family, std::FILE* diag) {
    sirv_check_family(family, "sirv_load_nick");
    DbHandle f = sirv_open(dir, "nick.db", family, NICK_VERSIONS);
    bool warned_encrypted = false;
    NickLinks links;
    for (int run = 0; run < SIRV_RUNS; ++run) {
        while (dbf_next_in_run(*f)) read_nick(*f, family, links, warned_encrypted, diag);
    }
    dbf_close(f);
    resolve_nick_links(links, LinkedUsermask::take_master, diag);
}
