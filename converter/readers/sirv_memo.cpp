// memo.db: per nickname a raw record with its memo count, the memo records,
// then each memo's text.
#include <cstdio>

#include "converter/readers/memo_boxes.hpp"
#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

// Columns follow the family numbers: the first family accepts version words 5 to 8, the second
// only 6, the third only 5.
constexpr SirvVersions MEMO_VERSIONS = {{5, 6, 5}, {8, 6, 5}};

constexpr std::size_t BOX_RECORD = 64;
constexpr std::size_t B_NICK = 8;
constexpr std::size_t B_COUNT = 40;

constexpr std::size_t MEMO_RECORD = 64;
constexpr std::size_t M_SENDER = 0;
constexpr std::size_t M_NUMBER = 32;
constexpr std::size_t M_TIME = 36;
constexpr std::size_t M_EXTRA = 44;
constexpr std::size_t M_FLAGS = 48;

constexpr std::uint32_t MF_UNREAD = 0x0001;
constexpr std::uint32_t MF_AUSPICE_KEPT = 0x0008;

// The document's flags for a memo's source flags.
std::int16_t memo_flags(std::uint32_t flags, SirvFamily family) {
    std::int16_t out = (flags & MF_UNREAD) ? 0x0001 : 0;
    // The source bit counts inverted here: for Auspice, flags 0x0001 give 0x0003, while 0x0009
    // give 0x0001.
    if (family == SirvFamily::auspice && !(flags & MF_AUSPICE_KEPT)) out |= 0x0002;
    return out;
}

// Reads one memo box.
MemoBox read_box(DbFile& f, SirvFamily family) {
    RawRecord box = sirv_get_raw(f, BOX_RECORD);
    std::uint32_t count = box.u32(B_COUNT);
    // Each memo takes at least 64 + 2 = 66 bytes, so a count of 10 with fewer than 660 bytes left
    // is a read error before anything is reserved.
    std::size_t reserved = sirv_room_for(f, count, MEMO_RECORD + SIRV_MIN_STRING);
    MemoBox b{box.text(B_NICK, 32), {}, {}};
    std::vector<bool> extra;
    b.memos.reserve(reserved);
    extra.reserve(reserved);
    for (std::uint32_t i = 0; i < count; ++i) {
        RawRecord r = sirv_get_raw(f, MEMO_RECORD);
        Memo m;
        m.number = r.u32(M_NUMBER);
        m.flags = memo_flags(r.u32(M_FLAGS), family);
        m.time = r.s32(M_TIME);
        m.sender = r.text(M_SENDER, 32);
        b.memos.push_back(std::move(m));
        // The presence field is only in the raw record, so it is kept by index for the second
        // loop.
        extra.push_back(r.present(M_EXTRA));
    }
    // The texts start only after the last record, in the same order.
    for (std::uint32_t i = 0; i < count; ++i) {
        b.memos[i].text = dbf_get_str(f);
        // The second string is dropped, but must be read or every later text would shift.
        if (extra[i]) dbf_get_str(f);
    }
    return b;
}

}  // namespace

void sirv_load_memo(const std::string& dir, SirvFamily family, std::FILE* /*diag*/) {
    // Comes first because the family selects the version bounds.
    sirv_check_family(family, "sirv_load_memo");
    DbHandle f = sirv_open(dir, "memo.db", family, MEMO_VERSIONS);
    read_memo_boxes(*f, SIRV_RUNS, [&] { return read_box(*f, family); });
    dbf_close(f);
}
