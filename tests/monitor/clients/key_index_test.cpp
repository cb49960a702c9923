// The exact-key index against a plain model: random inserts and removals
// over enough keys that probe runs wrap and shift back.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"

namespace {

// Keys records by host. Records sharing a host are chained through link fields inside the records
// themselves, so a record must stay alive and at the same address while it is linked.
key_index host_index() {
    return key_index([](const UserEntry& e) { return e.host.view(); }, &UserEntry::newer_same_host,
                     &UserEntry::older_same_host);
}

/// The records of `key`, newest first, as the index links them.
std::vector<const UserEntry*> group(const key_index& index, const std::string& key) {
    std::vector<const UserEntry*> out;
    for (const UserEntry* e = index.find(key); e; e = e->older_same_host) out.push_back(e);
    return out;
}

}  // namespace

TEST(KeyIndex, KeepsNewestFirstPerKey) {
    key_index index = host_index();
    UserEntry a{}, b{}, c{};
    a.host.assign("h1");
    b.host.assign("h1");
    c.host.assign("h2");
    index.insert(a);
    index.insert(c);
    index.insert(b);
    EXPECT_EQ(group(index, "h1"), (std::vector<const UserEntry*>{&b, &a}));
    // The size counts distinct keys, not records: three records under two hosts give 2.
    EXPECT_EQ(index.size(), 2u);
    index.remove(b);  // the newest goes: the key now reads from a
    EXPECT_EQ(group(index, "h1"), std::vector<const UserEntry*>{&a});
    index.remove(a);
    EXPECT_EQ(index.find("h1"), nullptr);
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.find("h2"), &c);
    index.remove(c);
    EXPECT_EQ(index.size(), 0u);
}

TEST(KeyIndex, AgreesWithAModelUnderRandomChurn) {
    key_index index = host_index();
    std::map<std::string, std::deque<const UserEntry*>> model;  // newest first
    std::list<std::unique_ptr<UserEntry>> live;
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        // Adding 55 times in 100 lets the live set grow by about one record in ten steps, to
        // roughly 4000 over 3000 possible keys, so many keys hold several records. The empty check
        // also keeps the removal branch from taking a remainder by zero.
        const bool add = live.empty() || rng() % 100 < 55;
        if (add) {
            auto e = std::make_unique<UserEntry>();
            e->host.assign("host" + std::to_string(rng() % 3000));
            index.insert(*e);
            model[std::string(e->host.view())].push_front(e.get());
            live.push_back(std::move(e));
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            const std::string key((*it)->host.view());
            // The index unlinks the record while it still exists; destroying it comes last,
            // because the model lookup below still needs its pointer.
            index.remove(**it);
            auto& g = model[key];
            g.erase(std::find(g.begin(), g.end(), it->get()));
            // Dropping emptied groups keeps the model's size equal to the number of distinct keys,
            // which is what the index reports.
            if (g.empty()) model.erase(key);
            live.erase(it);
        }
        // A full comparison looks up 3000 keys, absent ones included, so it runs on every 997th
        // step and on the last 99.
        if (step % 997 == 0 || step > 39900) {
            ASSERT_EQ(index.size(), model.size()) << step;
            for (int k = 0; k < 3000; ++k) {
                const std::string key = "host" + std::to_string(k);
                const auto m = model.find(key);
                const std::vector<const UserEntry*> expected =
                    m == model.end() ? std::vector<const UserEntry*>{}
                                     : std::vector<const UserEntry*>(m->second.begin(), m->second.end());
                ASSERT_EQ(group(index, key), expected) << key << " at step " << step;
            }
        }
    }
}
