#include "converter/readers/trircd_common.hpp"

#include <fmt/format.h>

#include "converter/store.hpp"

namespace {

// number, flags, time, sender field and a null text.
constexpr std::size_t MEMO_MIN_BYTES = 4 + 2 + 4 + 32 + 2;
constexpr std::size_t PASSWORD_BYTES = 32;

}  // namespace

void trircd_read_memos(DbFile& f, std::uint16_t count, std::uint16_t flags_kept, MemoList& memos) {
    // Room only for what the rest of the file can hold, so that a damaged
    // count cannot make us allocate more than the file could fill.
    memos.reserve(memos.size() + dbf_capped_count(f, count, MEMO_MIN_BYTES));
    for (std::uint32_t i = 0; i < count; ++i) {
        Memo m;
        m.number = dbf_get_u32(f);
        m.flags = static_cast<std::int16_t>(dbf_get_u16(f) & flags_kept);
        m.time = static_cast<Time>(dbf_get_u32(f));
        m.sender = dbf_get_text_field(f, 32);
        m.text = dbf_get_str(f);
        memos.push_back(std::move(m));
    }
}

SuspendInfo trircd_read_suspension(DbFile& f) {
    std::string who = dbf_get_text_field(f, 32);
    Text reason = dbf_get_str(f);
    auto suspended = static_cast<Time>(dbf_get_u32(f));
    auto expires = static_cast<Time>(dbf_get_u32(f));
    SuspendInfo si = suspendinfo_create(who, std::move(reason), expires);
    si.suspended = suspended;
    return si;
}

TextList trircd_read_strings(DbFile& f, std::uint16_t count) {
    TextList out;
    out.reserve(dbf_capped_count(f, count, 2));  // a null string is two bytes
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(dbf_get_str(f).value_or(""));
    return out;
}

void trircd_read_password(DbFile& f, Password& dest) {
    unsigned char raw[PASSWORD_BYTES];
    if (dbf_read_block(raw, sizeof raw, f) != 0) dbf_read_error(f);
    password_copy_bytes(dest, raw, sizeof raw);
}

bool trircd_next_in_flat(DbFile& f, std::FILE* diag) {
    std::int32_t c;
    if (dbf_read_u8(c, f) != 0) return false;
    if (c == 1) return true;
    fmt::print(diag, "Warning: {} may be corrupt.\n", f.filename);
    return false;
}
