#include "converter/readers/daylight_common.hpp"

namespace {

constexpr DaylightLayout daylight_files = {
    .nick_pass = 32,
    .chan_name = 64,
    .chan_pass = 32,
    .has_successor = true,
    .unused_word_after_email = false,
    .unused_word_after_level = false,
    .short_mode_words = false,
    .chan_highest_version = 9,
};

constexpr DaylightLayout ircs_files = {
    .nick_pass = 16,
    .chan_name = 204,
    .chan_pass = 16,
    .has_successor = false,
    .unused_word_after_email = true,
    .unused_word_after_level = true,
    .short_mode_words = true,
    .chan_highest_version = 8,
};

// number, flags, time, sender field and a null text.
constexpr std::size_t MEMO_MIN_BYTES = 4 + 2 + 4 + DAYLIGHT_NICK_FIELD + 2;

}  // namespace

const DaylightLayout& daylight_layout(DaylightVariant variant) {
    return variant == DaylightVariant::ircs ? ircs_files : daylight_files;
}

void daylight_read_memos(DbFile& f, std::int16_t count, MemoList& memos, std::uint16_t flags_kept) {
    // Room only for what the rest of the file can hold: a damaged count must
    // not make us allocate more than the file could fill.
    memos.reserve(memos.size() + dbf_capped_count(f, count, MEMO_MIN_BYTES));
    for (std::int16_t i = 0; i < count; ++i) {
        Memo m;
        m.number = dbf_get_u32(f);
        m.flags = static_cast<std::int16_t>(dbf_get_u16(f) & flags_kept);
        m.time = static_cast<Time>(dbf_get_u32(f));
        m.sender = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
        m.text = dbf_get_str(f);
        memos.push_back(std::move(m));
    }
}
