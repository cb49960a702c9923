#include "converter/readers/memo_boxes.hpp"

#include "converter/store.hpp"

void warm_memo_box(const MemoBox& box, int stage) { box.loads.start(box.nick, stage); }

void store_memo_box(MemoBox& box) {
    if (NickGroupInfo* ng = nickgroup_of_nick(box.nick)) ng->memos.memos = std::move(box.memos);
}
