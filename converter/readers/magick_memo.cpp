// memo.db: per nickname in 223 runs, a raw record with the memo count, the
// memos' raw records and then their texts.
#include <cstdio>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/readers/memo_boxes.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t BOX_BYTES = 64;
constexpr std::size_t BOX_AT_NICK = 8;
constexpr std::size_t BOX_AT_COUNT = 40;

constexpr std::size_t MEMO_BYTES = 60;
// Wrecked's memo record is longer by 4 bytes that hold nothing we keep.
constexpr std::size_t WRECKED_MEMO_BYTES = MEMO_BYTES + 4;
constexpr std::size_t MEMO_AT_SENDER = 0;
constexpr std::size_t MEMO_AT_NUMBER = 32;
constexpr std::size_t MEMO_AT_TIME = 36;
// Only Wrecked stores memo flags; of them the unread bit is kept.
constexpr std::size_t MEMO_AT_FLAGS = 44;
constexpr std::uint32_t MEMO_UNREAD = 0x0001;

// Reads one nickname's memos.
MemoBox read_box(DbFile& f, std::int32_t version, RawRecord& box, RawRecord& rec) {
    magick_read_raw(f, box);
    std::uint32_t count = magick_count(f, box.u32(BOX_AT_COUNT), rec.bytes.size() + 2);
    MemoBox b{box.text(BOX_AT_NICK, MAGICK_NAME_FIELD), {}, {}};
    b.memos.reserve(dbf_capped_count(f, count, rec.bytes.size() + 2));
    for (std::uint32_t i = 0; i < count; ++i) {
        magick_read_raw(f, rec);
        Memo m;
        m.sender = rec.text(MEMO_AT_SENDER, MAGICK_NAME_FIELD);
        m.number = rec.u32(MEMO_AT_NUMBER);
        m.time = rec.s32(MEMO_AT_TIME);
        if (version == WRECKED_VERSION) m.flags = (rec.u32(MEMO_AT_FLAGS) & MEMO_UNREAD) ? 1 : 0;
        b.memos.push_back(std::move(m));
    }
    for (Memo& m : b.memos) m.text = dbf_get_str(f);
    return b;
}

}  // namespace

void magick_read_memo(DbFile& f, std::int32_t version, std::FILE*) {
    RawRecord box = magick_raw_buffer(BOX_BYTES);
    RawRecord rec = magick_raw_buffer(version == WRECKED_VERSION ? WRECKED_MEMO_BYTES : MEMO_BYTES);
    read_memo_boxes(f, MAGICK_RUNS, [&] { return read_box(f, version, box, rec); });
}
