// chan.db: the registered channels in 256 runs, with their access and
// autokick lists, mode locks, suspensions and memos.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "converter/clock.hpp"
#include "converter/readers/channel_owners.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/readers/trircd_common.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

using namespace std::string_view_literals;

constexpr int CHAN_RUNS = 256;

constexpr std::uint32_t CHAN_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 |
                                          0x0080 | 0x0200 | 0x0400;

// Source flag bits that stand for another bit of the document.
struct MovedFlag {
    std::uint32_t source;
    std::int32_t result;
};
constexpr MovedFlag moved_flags[] = {
    {1u << 24, 0x4000},
    {1u << 26, 0x8000},
    {1u << 31, 0x2000},
};

// The mode letter of each bit of the locked-modes words, from bit 0 up;
// a 0 is a bit without a letter, and bits past the end have no entry.
constexpr std::string_view MODE_LETTERS_BY_BIT = "imnpstklR\0cOAzQKVHCNSGufM"sv;

std::int32_t channel_flags(std::uint32_t flags) {
    auto kept = static_cast<std::int32_t>(flags & CHAN_FLAGS_KEPT);
    for (const MovedFlag& m : moved_flags) {
        if (flags & m.source) kept |= m.result;
    }
    return kept;
}

// An access slot: an in-use word, then level and nickname when it is set;
// the nickname goes to `nicks`, looked up with the rest of the list.
ChanAccess read_access(DbFile& f, AccessNicks& nicks, std::size_t entry) {
    ChanAccess ca;
    if (dbf_get_u16(f) == 0) return ca;
    ca.level = level_convert(dbf_get_s16(f));
    Text nick = dbf_get_str(f);
    if (nick) nicks.add(entry, std::move(*nick));
    return ca;
}

// An autokick slot: an in-use word, then kind, target, reason and setter
// when it is set. A kind other than 0 names a nickname.
AutoKick read_akick(DbFile& f) {
    AutoKick ak;
    if (dbf_get_u16(f) == 0) return ak;
    bool is_nick = dbf_get_u16(f) != 0;
    Text target = dbf_get_str(f);
    Text reason = dbf_get_str(f);
    std::string setter = dbf_get_text_field(f, 32);
    if (!target) return ak;
    ak.mask = is_nick ? fmt::format("{}!*@*", *target) : std::move(*target);
    ak.reason = std::move(reason);
    ak.who = setter;
    ak.set = now();  // cforbid.db holds the real time
    return ak;
}

void read_channel(DbFile& f, std::FILE* diag) {
    auto ci = channel_create(dbf_get_text_field(f, 64));
    Text founder = dbf_get_str(f);
    Text successor = dbf_get_str(f);
    channel_set_owners(*ci, founder, successor, diag);
    trircd_read_password(f, ci->founderpass);
    ci->desc = dbf_get_str(f).value_or("");
    ci->url = dbf_get_str(f);
    ci->email = dbf_get_str(f);
    ci->time_registered = static_cast<Time>(dbf_get_u32(f));
    ci->last_used = static_cast<Time>(dbf_get_u32(f));
    ci->last_topic = dbf_get_str(f);
    ci->last_topic_setter = dbf_get_text_field(f, 32);
    ci->last_topic_time = static_cast<Time>(dbf_get_u32(f));
    ci->flags = channel_flags(dbf_get_u32(f));
    if (dbf_get_u8(f) != 0) ci->suspendinfo = trircd_read_suspension(f);

    std::uint16_t levels = dbf_get_u16(f);  // the importing side's defaults apply
    for (std::uint32_t i = 0; i < levels; ++i) dbf_get_u16(f);

    // An unused access or autokick slot is one word in the file.
    std::uint16_t access_count = dbf_get_u16(f);
    ci->access.reserve(dbf_capped_count(f, access_count, 2));
    AccessNicks nicks;
    for (std::uint32_t i = 0; i < access_count; ++i) ci->access.push_back(read_access(f, nicks, i));
    nicks.resolve(ci->access);
    std::uint16_t akick_count = dbf_get_u16(f);
    ci->akick.reserve(dbf_capped_count(f, akick_count, 2));
    for (std::uint32_t i = 0; i < akick_count; ++i) ci->akick.push_back(read_akick(f));

    ci->mlock_on = mode_letters_by_bit(dbf_get_u32(f), MODE_LETTERS_BY_BIT);
    ci->mlock_off = mode_letters_by_bit(dbf_get_u32(f), MODE_LETTERS_BY_BIT);
    ci->mlock_limit = static_cast<std::int32_t>(dbf_get_u32(f));
    ci->mlock_key = dbf_get_str(f);

    std::uint16_t memo_count = dbf_get_u16(f);
    dbf_get_u16(f);
    ci->memos.memomax = MEMOMAX_DEFAULT;
    trircd_read_memos(f, memo_count, 0xFFFF, ci->memos.memos);
    ci->entry_message = dbf_get_str(f);

    if ((ci->flags & CI_FORBIDDEN) || ci->founder != 0) channel_add(std::move(ci));
}

}  // namespace

void trircd_read_chan(DbFile& f, std::int32_t /*version*/, std::FILE* diag) {
    for (int run = 0; run < CHAN_RUNS; ++run) {
        while (dbf_next_in_run(f)) read_channel(f, diag);
    }
}
