// The reports' walk over a whole client table: every non-empty bucket
// chain in bucket order, as a list of its records in chain order (newest
// first), and the grouping of one chain's records by a key. The records
// stay owned by the tables.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
    std::span<UserEntry* const> members;
};

/// The groups of one chain: each group's records side by side in
/// `members`, the groups in the order of their first record.
struct chain_groups {
    std::vector<UserEntry*> members;
    std::vector<record_group> groups;
    auto begin() const { return groups.begin(); }
    auto end() const { return groups.end(); }
};

/// The records of `chain` grouped by `key_of` (a text or a view into the
/// record); one pass to find the groups and one to place their records,
/// however long the chain. The groups are found through an open-addressing
/// table of their keys' hashes, sized for the chain.
template <class Key>
chain_groups group_in_order(const std::vector<UserEntry*>& chain, Key key_of) {
    using key_type = std::decay_t<std::invoke_result_t<Key, const UserEntry&>>;
    struct slot {
        std::size_t hash = 0;
        std::size_t group = 0;  // group number + 1; 0: free
    };
    std::size_t capacity = 16;
    while (capacity < 2 * chain.size()) capacity *= 2;
    std::vector<slot> slots(capacity);
    std::vector<key_type> keys;  // of each group
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> group_of(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        key_type key = key_of(*chain[i]);
        const std::size_t hash = std::hash<key_type>{}(key);
        std::size_t at = hash & (capacity - 1);
        while (slots[at].group != 0 && !(slots[at].hash == hash && keys[slots[at].group - 1] == key))
            at = (at + 1) & (capacity - 1);
        if (slots[at].group == 0) {
            slots[at] = {hash, sizes.size() + 1};
            keys.push_back(std::move(key));
            sizes.push_back(0);
        }
        group_of[i] = slots[at].group - 1;
        ++sizes[group_of[i]];
    }
    chain_groups out;
    out.members.resize(chain.size());
    std::vector<std::size_t> next(sizes.size());
    for (std::size_t g = 0, offset = 0; g < sizes.size(); offset += sizes[g++]) next[g] = offset;
    for (std::size_t i = 0; i < chain.size(); ++i) out.members[next[group_of[i]]++] = chain[i];
    out.groups.reserve(sizes.size());
    for (std::size_t g = 0, offset = 0; g < sizes.size(); offset += sizes[g++])
        out.groups.push_back({std::span<UserEntry* const>(out.members.data() + offset, sizes[g])});
    return out;
}

/// The key of two texts together (a user name and a domain or network),
/// viewing the record's own fields.
struct text_pair {
    std::string_view first;
    std::string_view second;
    bool operator==(const text_pair&) const = default;
};

inline text_pair joined_key(std::string_view first, std::string_view second) { return {first, second}; }

template <>
struct std::hash<text_pair> {
    std::size_t operator()(const text_pair& k) const noexcept {
        const std::size_t h = std::hash<std::string_view>{}(k.first);
        return h ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
