// nick.db: one raw record per nickname in 223 runs, each followed by its
// strings; every nickname gets a group of its own, and the linked ones are
// joined to their master's group once the whole file is read.
#include <cstdio>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/readers/nick_links.hpp"
#include "converter/readers/read_ahead.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t NICK_BYTES = 132;
// Wrecked's record is longer by 8 bytes that hold nothing we keep.
constexpr std::size_t WRECKED_NICK_TAIL = 8;

// Offsets in the raw record.
constexpr std::size_t AT_NICK = 8;
constexpr std::size_t AT_PASS = 40;
constexpr std::size_t AT_EMAIL = 72;
constexpr std::size_t AT_URL = 76;
constexpr std::size_t AT_REGISTERED = 88;
constexpr std::size_t AT_LAST_SEEN = 92;
constexpr std::size_t AT_ACCESS_COUNT = 96;
constexpr std::size_t AT_IGNORE_COUNT = 104;
constexpr std::size_t AT_FLAGS = 112;

// Magick keeps its nickname flags in the low 8 bits; the bits above mean
// something only to Wrecked.
constexpr std::uint32_t MAGICK_FLAGS_USED = 0x00FF;

constexpr std::uint32_t SOURCE_FORBIDDEN = 0x0004;
constexpr std::uint32_t SOURCE_NOEXPIRE = 0x0008 | 0x4000;
constexpr std::uint32_t SOURCE_SUSPENDED = 0x0020;
constexpr std::uint32_t SOURCE_LINKED = 0x0080;
constexpr std::uint32_t SOURCE_NO_MEMOS = 0x0100;

struct GroupFlag {
    std::uint32_t source;
    std::int32_t group;
};

constexpr GroupFlag group_flags[] = {
    {0x0001, 0x0001}, {0x0002, 0x0002}, {0x0010, 0x0040}, {0x0200, 0x0080}};

// Reads a list of masks; a null string becomes an empty mask.
void read_masks(DbFile& f, std::uint32_t stored_count, TextList& masks) {
    std::uint32_t count = magick_count(f, stored_count, 2);  // a null string is two bytes
    masks.reserve(dbf_capped_count(f, count, 2));
    for (std::uint32_t i = 0; i < count; ++i) masks.push_back(dbf_get_str(f).value_or(""));
}

void apply_flags(std::uint32_t flags, std::int32_t version, NickInfo& ni, NickGroupInfo& ng,
                 NickLinks& links) {
    if (version == MAGICK_VERSION) flags &= MAGICK_FLAGS_USED;
    for (const GroupFlag& g : group_flags) {
        if (flags & g.source) ng.flags |= g.group;
    }
    if (flags & SOURCE_FORBIDDEN) {
        ni.status = static_cast<std::int16_t>(ni.status | NS_FORBIDDEN);
        ni.nickgroup = 0;
    }
    if (flags & SOURCE_NOEXPIRE) ni.status = static_cast<std::int16_t>(ni.status | NS_NOEXPIRE);
    if (flags & SOURCE_SUSPENDED)
        ng.suspendinfo = suspendinfo_create("<unknown>", magick_suspend_reason(version), 0);
    if (flags & SOURCE_NO_MEMOS) ng.memos.memomax = 0;
    // The last user mask names the nickname it is linked to.
    if (flags & SOURCE_LINKED) {
        ni.nickgroup = 0;
        links.push_back({&ni, ni.last_usermask, &ng});
    }
}

// One record: the raw record, then its strings in the order of the
// presence fields and counts.
struct NickRecord {
    std::string name;
    std::string pass;
    Time registered = 0;
    Time seen = 0;
    std::uint32_t flags = 0;
    Text email;
    Text url;
    Text usermask;
    Text realname;
    TextList access;
    TextList ignore;
};

NickRecord read_nick(DbFile& f, std::int32_t version, RawRecord& raw) {
    magick_read_raw(f, raw);
    if (version == WRECKED_VERSION) dbf_skip(f, WRECKED_NICK_TAIL);
    NickRecord r;
    r.name = raw.text(AT_NICK, MAGICK_NAME_FIELD);
    r.pass = raw.text(AT_PASS, MAGICK_NAME_FIELD);
    r.registered = raw.s32(AT_REGISTERED);
    r.seen = raw.s32(AT_LAST_SEEN);
    r.flags = raw.u32(AT_FLAGS);
    r.email = magick_get_optional_str(f, raw.present(AT_EMAIL));
    r.url = magick_get_optional_str(f, raw.present(AT_URL));
    r.usermask = dbf_get_str(f);
    r.realname = dbf_get_str(f);
    read_masks(f, raw.u32(AT_ACCESS_COUNT), r.access);
    read_masks(f, raw.u32(AT_IGNORE_COUNT), r.ignore);
    return r;
}

// The slots that making the nickname and its group looks at.
void warm_nick(const NickRecord& r, int stage) {
    if (stage != 0) return;
    nick_create_prefetch(r.name);
}

void store_nick(NickRecord& r, std::int32_t version, NickLinks& links) {
    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(r.name, ng);
    password_copy(ng->pass, r.pass);
    ng->email = r.email;
    ng->url = r.url;
    ni->last_usermask = r.usermask;
    ni->last_realname = r.realname;
    ni->time_registered = r.registered;
    ni->last_seen = r.seen;
    ng->access = std::move(r.access);
    ng->ignore = std::move(r.ignore);
    apply_flags(r.flags, version, *ni, *ng, links);
}

}  // namespace

void magick_read_nick(DbFile& f, std::int32_t version, std::FILE* diag) {
    RawRecord raw = magick_raw_buffer(NICK_BYTES);
    NickLinks links;
    int run = 0;
    read_ahead<NickRecord>([&] { return dbf_next_in_runs(f, run, MAGICK_RUNS); },
                           [&] { return read_nick(f, version, raw); }, warm_nick,
                           [&](NickRecord& r) { store_nick(r, version, links); });
    resolve_nick_links(links, LinkedUsermask::take_master, diag);
}
