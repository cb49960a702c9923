// The reports' walk over a whole client table: every non-empty bucket
// chain in bucket order, as a list of its records in chain order (newest
// first). The records stay owned by the tables.
#pragma once

#include <vector>

#include "monitor/clients/user_tables.hpp"

/// Calls `visit` with the records of every non-empty chain of table `id`,
/// bucket 0 first.
template <class F>
void for_each_chain(table_id id, F&& visit) {
    std::vector<UserEntry*> chain;
    for (const UserLink* head : table(id).buckets) {
        if (!head) continue;
        chain.clear();
        for (const UserLink* link = head; link; link = link->next) chain.push_back(link->user);
        visit(chain);
    }
}
