// memo.db files that hold, run after run, one box per nickname: its memos
// replace those of the nickname's group, or are dropped when the nickname
// has no group. Boxes are read ahead of storing (read_ahead.hpp), as each
// one looks up a nickname and then its group.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/read_ahead.hpp"
#include "converter/records.hpp"
#include "converter/store.hpp"

/// One nickname's memos as read.
struct MemoBox {
    std::string nick;
    std::vector<Memo> memos;
    mutable GroupLoads loads;
};

/// The loads a box's storing needs: the nickname's slot and record, then
/// its group's.
void warm_memo_box(const MemoBox& box, int stage);
void store_memo_box(MemoBox& box);

/// Reads every box of a file of `runs` runs with `read_box()`.
template <class ReadBox>
void read_memo_boxes(DbFile& f, int runs, ReadBox read_box) {
    int run = 0;
    read_ahead<MemoBox>([&] { return dbf_next_in_runs(f, run, runs); }, std::move(read_box), warm_memo_box,
                        store_memo_box);
}
