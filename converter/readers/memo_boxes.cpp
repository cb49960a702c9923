#include "converter/readers/memo_boxes.hpp"

#include "converter/store.hpp"

void warm_memo_box(const MemoBox& box, int stage) {
    if (stage == 0) {
        nick_prefetch(box.nick);
    } else if (stage == 1) {
        nick_prefetch_record(box.nick);
    } else if (const NickInfo* ni = nick_find(box.nick)) {
        nickgroup_prefetch(ni->nickgroup);
    }
}

void store_memo_box(MemoBox& box) {
    if (NickGroupInfo* ng = nickgroup_of_nick(box.nick)) ng->memos.memos = std::move(box.memos);
}
