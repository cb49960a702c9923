#include "converter/readers/epona_common.hpp"

namespace {

// number, flags, time, sender field and a null text.
constexpr std::size_t MEMO_MIN_BYTES = 4 + 2 + 4 + 32 + 2;

}  // namespace

void epona_read_memos(DbFile& f, std::int16_t count, MemoList& memos) {
    // Room only for what the rest of the file can hold, so that a damaged
    // count cannot make us allocate more than the file could fill.
    memos.reserve(memos.size() + dbf_capped_count(f, count, MEMO_MIN_BYTES));
    for (std::int16_t i = 0; i < count; ++i) {
        Memo m;
        m.number = dbf_get_u32(f);
        m.flags = (dbf_get_u16(f) & 0x0001) ? 1 : 0;
        m.time = static_cast<Time>(dbf_get_u32(f));
        m.sender = dbf_get_text_field(f, 32);
        m.text = dbf_get_str(f);
        memos.push_back(std::move(m));
    }
}
