// memo.db: per nickname in 223 runs, a raw record with the memo count, the
// memos' raw records and then their texts.
#include <cstdio>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/readers/read_ahead.hpp"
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

// One nickname's memos.
struct MemoBox {
    std::string nick;
    std::vector<Memo> memos;
};

MemoBox read_box(DbFile& f, std::int32_t version, RawRecord& box, RawRecord& rec) {
    magick_read_raw(f, box);
    std::uint32_t count = magick_count(f, box.u32(BOX_AT_COUNT), rec.bytes.size() + 2);
    MemoBox b{box.text(BOX_AT_NICK, MAGICK_NAME_FIELD), {}};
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

// The nickname's slot, its record, then its group's slot.
void warm_box(const MemoBox& b, int stage) {
    if (stage == 0) {
        nick_prefetch(b.nick);
    } else if (stage == 1) {
        nick_prefetch_record(b.nick);
    } else if (const NickInfo* ni = nick_find(b.nick)) {
        nickgroup_prefetch(ni->nickgroup);
    }
}

// The memos replace the box of the nickname's group, if it has one, and are
// dropped otherwise.
void store_box(MemoBox& b) {
    if (NickGroupInfo* ng = nickgroup_of_nick(b.nick)) ng->memos.memos = std::move(b.memos);
}

}  // namespace

void magick_read_memo(DbFile& f, std::int32_t version, std::FILE*) {
    RawRecord box = magick_raw_buffer(BOX_BYTES);
    RawRecord rec = magick_raw_buffer(version == WRECKED_VERSION ? WRECKED_MEMO_BYTES : MEMO_BYTES);
    int run = 0;
    read_ahead<MemoBox>(
        [&] { return dbf_next_in_runs(f, run, MAGICK_RUNS); },
        [&] { return read_box(f, version, box, rec); }, warm_box, store_box);
}
