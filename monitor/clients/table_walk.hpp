// The reports' walk over a whole client table: every non-empty bucket
// chain in bucket order, as a list of its records in chain order (newest
// first), and the grouping of one chain's records by a key. The records
// stay owned by the tables.
#pragma once

#include <string>
#include <type_traits>
#include <unordered_map>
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

/// Records of one chain that share a key, in chain order.
struct record_group {
    std::vector<UserEntry*> members;
};

/// The records of `chain` grouped by `key_of` (a text or a view into the
/// record), groups in the order of their first record; one pass, however
/// long the chain.
template <class Key>
std::vector<record_group> group_in_order(const std::vector<UserEntry*>& chain, Key key_of) {
    using key_type = std::decay_t<std::invoke_result_t<Key, const UserEntry&>>;
    std::vector<record_group> groups;
    std::unordered_map<key_type, std::size_t> index;
    index.reserve(chain.size());
    for (UserEntry* e : chain) {
        const auto [it, fresh] = index.try_emplace(key_of(*e), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].members.push_back(e);
    }
    return groups;
}

/// The key of two texts together (a user name and a domain or network).
inline std::string joined_key(std::string_view first, std::string_view second) {
    std::string key(first);
    key.push_back('\0');
    key.append(second);
    return key;
}
