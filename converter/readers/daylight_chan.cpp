// chan.db: the registered channels with their access and autokick lists,
// mode locks and memos.
#include <fmt/format.h>

#include <cstdio>

#include "converter/clock.hpp"
#include "converter/readers/channel_owners.hpp"
#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::int32_t CHAN_FLAGS_KEPT = 0x00FF | 0x0200 | 0x0400;
constexpr std::uint16_t MEMO_FLAGS_KEPT = 0xFFFF;
constexpr std::size_t PASS_FIELD_MAX = 32;

// The letter of each mode bit, from bit 0 upwards; 0 for a bit without one.
// Bits beyond the table have no letter either.
constexpr char MODE_LETTERS_BY_BIT[] = {
    'i', 'm', 'n', 'p', 's', 't', 'k', 'l', 'R', 0,   'K', 'V', 'Q',
    'c', 'O', 'A', 'S', 'H', 'C', 'u', 'N', 'f', 'z',
};

// A mode word in the width of the layout; the short words use only their
// low 8 bits.
std::uint32_t read_mode_word(DbFile& f, const DaylightLayout& layout) {
    if (layout.short_mode_words) return dbf_get_u16(f) & 0x00FFu;
    return dbf_get_u32(f);
}

// IRCS 1.2 levels move onto a scale that level_convert understands.
std::int16_t ircs_level(std::int16_t level) {
    if (level <= 6) return level_convert(level);
    if (level <= 9) return level_convert(static_cast<std::int16_t>(level + 3));
    return level_convert(15);
}

// One access entry; a slot not in use stays empty. Its nickname goes to
// `nicks`, looked up with the rest of the list; an unknown one keeps its
// level with no group.
ChanAccess read_access(DbFile& f, DaylightVariant variant, AccessNicks& nicks, std::size_t entry) {
    ChanAccess ca;
    if (dbf_get_u16(f) == 0) return ca;
    std::int16_t level = dbf_get_s16(f);
    if (variant == DaylightVariant::ircs) {
        dbf_get_u16(f);
        ca.level = ircs_level(level);
    } else {
        ca.level = level;
    }
    if (Text nick = dbf_get_str(f)) nicks.add(entry, std::move(*nick));
    return ca;
}

// One autokick entry; a kind word other than 0 says the target is a nickname.
AutoKick read_akick(DbFile& f) {
    AutoKick ak;
    if (dbf_get_u16(f) == 0) return ak;
    std::uint16_t kind = dbf_get_u16(f);
    Text target = dbf_get_str(f);
    Text reason = dbf_get_str(f);
    if (!target) return ak;
    ak.mask = kind != 0 ? fmt::format("{}!*@*", *target) : std::move(*target);
    ak.reason = std::move(reason);
    ak.who = "<unknown>";
    ak.set = now();
    return ak;
}

void read_channel(DbFile& f, DaylightVariant variant, std::FILE* diag) {
    const DaylightLayout& layout = daylight_layout(variant);
    auto ci = channel_create(dbf_get_text_field(f, layout.chan_name));
    Text founder = dbf_get_str(f);
    Text successor;
    if (layout.has_successor) successor = dbf_get_str(f);
    channel_set_owners(*ci, founder, successor, diag);
    unsigned char pass[PASS_FIELD_MAX];
    if (dbf_read_block(pass, layout.chan_pass, f) != 0) dbf_read_error(f);
    password_copy_bytes(ci->founderpass, pass, layout.chan_pass);
    ci->desc = dbf_get_str(f).value_or("");
    ci->url = dbf_get_str(f);
    ci->email = dbf_get_str(f);
    if (layout.unused_word_after_email) dbf_get_u16(f);
    ci->time_registered = static_cast<Time>(dbf_get_u32(f));
    ci->last_used = static_cast<Time>(dbf_get_u32(f));
    ci->last_topic = dbf_get_str(f);
    ci->last_topic_setter = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
    ci->last_topic_time = static_cast<Time>(dbf_get_u32(f));
    ci->flags = static_cast<std::int32_t>(dbf_get_u32(f) & CHAN_FLAGS_KEPT);

    // Per-channel levels: the importing side's defaults apply.
    std::int16_t level_count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < level_count; ++i) dbf_get_u16(f);

    // An unused access or autokick slot is one word in the file.
    std::int16_t access_count = dbf_get_s16(f);
    ci->access.reserve(dbf_capped_count(f, access_count, 2));
    AccessNicks nicks;
    for (std::int16_t i = 0; i < access_count; ++i) {
        ci->access.push_back(read_access(f, variant, nicks, static_cast<std::size_t>(i)));
    }
    nicks.resolve(ci->access);
    std::int16_t akick_count = dbf_get_s16(f);
    ci->akick.reserve(dbf_capped_count(f, akick_count, 2));
    for (std::int16_t i = 0; i < akick_count; ++i) ci->akick.push_back(read_akick(f));

    ci->mlock_on = mode_letters_by_bit(read_mode_word(f, layout), MODE_LETTERS_BY_BIT);
    ci->mlock_off = mode_letters_by_bit(read_mode_word(f, layout), MODE_LETTERS_BY_BIT);
    ci->mlock_limit = static_cast<std::int32_t>(dbf_get_u32(f));
    ci->mlock_key = dbf_get_str(f);

    std::int16_t memo_count = dbf_get_s16(f);
    dbf_get_u16(f);  // the file's memo limit is not carried over
    ci->memos.memomax = MEMOMAX_DEFAULT;
    daylight_read_memos(f, memo_count, ci->memos.memos, MEMO_FLAGS_KEPT);
    ci->entry_message = dbf_get_str(f);

    if ((ci->flags & CI_FORBIDDEN) || ci->founder != 0) channel_add(std::move(ci));
}

}  // namespace

void daylight_read_chan(DbFile& f, DaylightVariant variant, std::FILE* diag) {
    for (int run = 0; run < DAYLIGHT_RUNS; ++run) {
        while (dbf_next_in_run(f)) read_channel(f, variant, diag);
    }
}

void daylight_load_chan(const std::string& dir, DaylightVariant variant, std::FILE* diag) {
    daylight_read_file(dir, "chan.db", daylight_layout(variant).chan_highest_version,
                       [&](DbFile& f) { daylight_read_chan(f, variant, diag); });
}
