// chan.db: one raw record per channel in 223 runs, followed by its strings,
// its access list, its autokick list and its level list.
#include <fmt/format.h>

#include <cstdio>

#include "converter/clock.hpp"
#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t CHAN_BYTES = 364;
constexpr std::size_t CHANNEL_NAME_FIELD = 64;
constexpr std::size_t MODE_FIELD = 64;
// Of a locked-modes field, a channel keeps this many letters.
constexpr std::size_t MODE_LETTERS = 63;

// Offsets in the raw record.
constexpr std::size_t AT_NAME = 8;
constexpr std::size_t AT_FOUNDER = 72;
constexpr std::size_t AT_FOUNDERPASS = 104;
constexpr std::size_t AT_URL = 140;
constexpr std::size_t AT_REGISTERED = 144;
constexpr std::size_t AT_LAST_USED = 148;
constexpr std::size_t AT_ACCESS_COUNT = 152;
constexpr std::size_t AT_AKICK_COUNT = 160;
constexpr std::size_t AT_MLOCK_ON = 168;
constexpr std::size_t AT_MLOCK_OFF = 232;
constexpr std::size_t AT_MLOCK_LIMIT = 296;
constexpr std::size_t AT_MLOCK_KEY = 300;
constexpr std::size_t AT_TOPIC = 304;
constexpr std::size_t AT_TOPIC_SETTER = 308;
constexpr std::size_t AT_TOPIC_TIME = 340;
constexpr std::size_t AT_FLAGS = 344;
// Magick writes the level list behind a channel only when this word (the
// list's pointer in memory) is non-zero; Wrecked always writes it.
constexpr std::size_t AT_MAGICK_LEVELS = 348;

// An access record: level, in-use word, 4 bytes not used.
constexpr std::size_t ACCESS_BYTES = 8;
constexpr std::size_t ACCESS_AT_LEVEL = 0;
constexpr std::size_t ACCESS_AT_IN_USE = 2;
// An autokick record: is-nickname word, 6 bytes not used, reason present.
constexpr std::size_t AKICK_BYTES = 12;
constexpr std::size_t AKICK_AT_IS_NICK = 0;
constexpr std::size_t AKICK_AT_REASON = 8;

// Magick keeps its channel flags in the low 10 bits.
constexpr std::uint32_t MAGICK_FLAGS_USED = 0x03FF;
constexpr std::uint32_t FLAGS_COPIED = 0x00FF;
constexpr std::uint32_t SOURCE_SUSPENDED = 0x0100;
constexpr std::uint32_t SOURCE_NOEXPIRE = 0x0400;  // becomes CI_NOEXPIRE

// The level of an access record on the scale that level_convert expects.
// Wrecked's levels 15 to 19 count as auto-op (5), and 20 to 24 continue the
// rule of 25 and above downwards (5 to 9), so the scale never falls as the
// level grows and meets 10 to 14 (4) and 25 (10) on both sides.
std::int16_t common_level(std::int16_t stored, std::int32_t version) {
    const int level = stored;
    int common;
    if (level <= 0) {
        common = level;
    } else if (level <= 4) {
        common = (level + 1) / 2;
    } else if (version == MAGICK_VERSION) {
        common = level < 20 ? level / 2 : level - 10;
    } else if (level <= 9) {
        common = 3;
    } else if (level <= 14) {
        common = 4;
    } else if (level <= 19) {
        common = 5;
    } else {
        common = level - 15;
    }
    return static_cast<std::int16_t>(common);
}

// The founder's group, or 0 after the warning that says why there is none.
std::uint32_t founder_group(const std::string& founder, const ChannelInfo& ci, std::FILE* diag) {
    if (founder.empty()) return 0;
    const NickInfo* ni = nick_find(founder);
    const char* problem = nullptr;
    if (!ni) {
        problem = "not found";
    } else if (ni->status & NS_FORBIDDEN) {
        problem = "is a forbidden nick";
    } else if (ni->nickgroup == 0) {
        problem = "has an invalid nickname record (bug?)";
    }
    if (!problem) return ni->nickgroup;
    fmt::print(diag, "Warning: Founder {} for channel {} {}\n", founder, ci.name.view(), problem);
    return 0;
}

void apply_flags(std::uint32_t flags, std::int32_t version, ChannelInfo& ci) {
    if (version == MAGICK_VERSION) flags &= MAGICK_FLAGS_USED;
    ci.flags = static_cast<std::int32_t>(flags & FLAGS_COPIED);
    if (flags & SOURCE_NOEXPIRE) ci.flags |= CI_NOEXPIRE;
    if (flags & SOURCE_SUSPENDED)
        ci.suspendinfo = suspendinfo_create("<unknown>", magick_suspend_reason(version), 0);
}

// n access records, then one nickname per record.
void read_access(DbFile& f, std::uint32_t stored_count, std::int32_t version, ChannelInfo& ci) {
    std::uint32_t count = magick_count(f, stored_count, ACCESS_BYTES + 2);
    RawRecord rec = magick_raw_buffer(ACCESS_BYTES);
    std::vector<bool> in_use;
    in_use.reserve(dbf_capped_count(f, count, ACCESS_BYTES + 2));
    ci.access.reserve(dbf_capped_count(f, count, ACCESS_BYTES + 2));
    for (std::uint32_t i = 0; i < count; ++i) {
        magick_read_raw(f, rec);
        ChanAccess ca;
        ca.level = level_convert(common_level(rec.s16(ACCESS_AT_LEVEL), version));
        ci.access.push_back(ca);
        in_use.push_back(rec.u16(ACCESS_AT_IN_USE) == 1);
    }
    AccessNicks nicks;
    for (std::uint32_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(f);
        if (in_use[i] && nick) nicks.add(i, std::move(*nick));
    }
    nicks.resolve(ci.access);
}

// m autokick records, then each one's name and, when it has one, reason.
void read_akicks(DbFile& f, std::uint32_t stored_count, ChannelInfo& ci) {
    std::uint32_t count = magick_count(f, stored_count, AKICK_BYTES + 2);
    RawRecord rec = magick_raw_buffer(AKICK_BYTES);
    struct Kind {
        bool is_nick;
        bool has_reason;
    };
    std::vector<Kind> kinds;
    kinds.reserve(dbf_capped_count(f, count, AKICK_BYTES + 2));
    for (std::uint32_t i = 0; i < count; ++i) {
        magick_read_raw(f, rec);
        kinds.push_back({rec.u16(AKICK_AT_IS_NICK) != 0, rec.present(AKICK_AT_REASON)});
    }
    const Time set = now();
    ci.akick.reserve(kinds.size());
    for (const Kind& kind : kinds) {
        AutoKick ak;
        ak.who = "<unknown>";
        ak.set = set;
        ak.mask = dbf_get_str(f);
        Text reason = magick_get_optional_str(f, kind.has_reason);
        if (kind.is_nick && ak.mask) ak.mask = fmt::format("{}!*@*", *ak.mask);
        if (ak.mask) ak.reason = std::move(reason);
        ci.akick.push_back(std::move(ak));
    }
}

// A count and that many levels; the importing side's defaults apply instead.
void skip_levels(DbFile& f) {
    std::uint16_t count = dbf_get_u16(f);
    dbf_skip(f, std::size_t{count} * 2);
}

// Reads one channel and keeps it when it has a founder or is forbidden.
void read_channel(DbFile& f, std::int32_t version, RawRecord& raw, std::FILE* diag) {
    magick_read_raw(f, raw);
    nick_prefetch(raw.text(AT_FOUNDER, MAGICK_NAME_FIELD));
    auto ci = channel_create(raw.text(AT_NAME, CHANNEL_NAME_FIELD));
    ci->desc = dbf_get_str(f);
    ci->url = magick_get_optional_str(f, raw.present(AT_URL));
    ci->mlock_key = magick_get_optional_str(f, raw.present(AT_MLOCK_KEY));
    ci->last_topic = magick_get_optional_str(f, raw.present(AT_TOPIC));

    ci->founder = founder_group(raw.text(AT_FOUNDER, MAGICK_NAME_FIELD), *ci, diag);
    password_copy(ci->founderpass, raw.text(AT_FOUNDERPASS, MAGICK_NAME_FIELD));
    ci->time_registered = raw.s32(AT_REGISTERED);
    ci->last_used = raw.s32(AT_LAST_USED);
    ci->mlock_on = raw.text(AT_MLOCK_ON, MODE_FIELD).substr(0, MODE_LETTERS);
    ci->mlock_off = raw.text(AT_MLOCK_OFF, MODE_FIELD).substr(0, MODE_LETTERS);
    ci->mlock_limit = raw.s32(AT_MLOCK_LIMIT);
    ci->last_topic_setter = raw.text(AT_TOPIC_SETTER, MAGICK_NAME_FIELD);
    ci->last_topic_time = raw.s32(AT_TOPIC_TIME);
    ci->memos.memomax = MEMOMAX_DEFAULT;
    apply_flags(raw.u32(AT_FLAGS), version, *ci);

    read_access(f, raw.u32(AT_ACCESS_COUNT), version, *ci);
    read_akicks(f, raw.u32(AT_AKICK_COUNT), *ci);
    if (version == WRECKED_VERSION || raw.u32(AT_MAGICK_LEVELS) != 0) skip_levels(f);

    if (ci->founder != 0 || (ci->flags & CI_FORBIDDEN)) channel_add(std::move(ci));
}

}  // namespace

void magick_read_chan(DbFile& f, std::int32_t version, std::FILE* diag) {
    RawRecord raw = magick_raw_buffer(CHAN_BYTES);
    for (int run = 0; run < MAGICK_RUNS; ++run) {
        while (dbf_next_in_run(f)) read_channel(f, version, raw, diag);
    }
}
