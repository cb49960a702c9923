// Linked nicknames: the resolution settles every nickname exactly as the
// plain walk does that follows each chain anew from its start, with the same
// messages in the same order, on many small random link graphs (chains,
// circles, names in other case, duplicate names, links to nothing).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "converter/readers/nick_links.hpp"
#include "converter/store.hpp"

namespace {

// The walk as the readers' file formats describe it, one chain at a time.
void plain_walk(NickLinks& links, LinkedUsermask usermask, std::FILE* diag) {
    std::map<const NickInfo*, NickLink*> pending;
    for (NickLink& l : links) pending[l.nick] = &l;
    RecordList<NickInfo>& nicks = store().nicks;
    for (NickInfo* ni = nicks.first(); ni; ni = nicks.next()) {
        auto own = pending.find(ni);
        if (own == pending.end()) continue;
        NickLink& link = *own->second;
        pending.erase(own);
        std::set<const NickInfo*> met;
        const NickLink* at = &link;
        NickInfo* master = nullptr;
        for (;;) {
            NickInfo* next = at->target ? nick_find(*at->target) : nullptr;
            if (!next) {
                fmt::print(diag, "Warning: dropping nick {} linked to nonexistent nick {}\n", ni->nick.view(),
                           at->target.value_or("(null)"));
                break;
            }
            auto p = pending.find(next);
            if (next == ni || (p != pending.end() && !met.insert(next).second)) {
                fmt::print(diag, "Warning: dropping nick {} with circular link\n", ni->nick.view());
                break;
            }
            if (p == pending.end()) {
                master = next;
                break;
            }
            at = p->second;
        }
        if (!master) {
            nick_remove(ni);
            continue;
        }
        if (link.own_group) nickgroup_remove(link.own_group);
        ni->nickgroup = master->nickgroup;
        if (usermask == LinkedUsermask::take_master) ni->last_usermask = master->last_usermask;
        if (NickGroupInfo* ng = nickgroup_find(ni->nickgroup)) {
            nickgroup_add_nick(*ng, ni->nick.view());
        } else if (ni->nickgroup != 0) {
            fmt::print(diag, "Warning: Nick group {} for nick {} not found -- program bug?  Output may be corrupt.",
                       static_cast<std::int32_t>(ni->nickgroup), ni->nick.view());
        }
    }
}

struct Spec {
    std::string name;
    bool linked = false;
    std::optional<std::string> target;
    bool forbidden = false;  // an unlinked nickname without a group
    bool keeps_group = true;  // a linked one whose group is still to be left
};

// Builds the store from `specs` (the last one ends up first in the list).
NickLinks build(const std::vector<Spec>& specs) {
    store_reset();
    NickLinks links;
    for (const Spec& s : specs) {
        NickGroupInfo* ng = nullptr;
        NickInfo* ni = nick_create(s.name, ng);
        ni->last_usermask = s.linked ? s.target : Text(s.name + "@host");
        if (s.forbidden) {
            ni->nickgroup = 0;
            nickgroup_remove(ng);
        }
        if (s.linked) {
            ni->nickgroup = 0;
            links.push_back({ni, s.target, s.keeps_group ? ng : nullptr});
        }
    }
    return links;
}

// Everything the resolution decides: the messages, and the nick and group
// lists with group ids replaced by their place in the group list (so that
// ids drawn at random when seeds collide do not matter).
std::string outcome(const std::string& messages) {
    std::map<std::uint32_t, std::size_t> place;
    std::string out = messages + "--\n";
    for (const NickGroupInfo& g : store().groups) {
        place.emplace(g.id, place.size());
        out += fmt::format("group {}:", place.size() - 1);
        for (const auto& n : g.nicks) out += " " + n.str();
        out += "\n";
    }
    for (const NickInfo& ni : store().nicks) {
        auto p = place.find(ni.nickgroup);
        out += fmt::format("{} in {} mask {}\n", ni.nick.view(),
                           p == place.end() ? std::string("none") : std::to_string(p->second),
                           ni.last_usermask.value_or("(none)"));
    }
    return out;
}

template <class Resolve>
std::string run(const std::vector<Spec>& specs, LinkedUsermask usermask, Resolve resolve) {
    NickLinks links = build(specs);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* diag = open_memstream(&text, &size);
    resolve(links, usermask, diag);
    std::fclose(diag);
    std::string messages(text, size);
    std::free(text);
    return outcome(messages);
}

std::vector<Spec> random_specs(std::mt19937& rng) {
    static const char* const pool[] = {"a", "B", "c", "D", "e", "f", "g", "h"};
    std::uniform_int_distribution<int> count(1, 14), pick(0, 7), percent(0, 99);
    auto name = [&] {
        std::string n = pool[pick(rng)];
        if (percent(rng) < 25) n[0] = static_cast<char>(n[0] ^ 0x20);  // the other case
        return n;
    };
    std::vector<Spec> specs(static_cast<std::size_t>(count(rng)));
    for (Spec& s : specs) {
        s.name = name();
        int kind = percent(rng);
        s.linked = kind < 70;
        if (s.linked && kind >= 5) s.target = kind < 12 ? "nobody" : name();
        s.forbidden = !s.linked && percent(rng) < 15;
        s.keeps_group = percent(rng) < 90;
    }
    return specs;
}

void expect_plain_walk_outcome(const std::vector<Spec>& specs, LinkedUsermask usermask) {
    std::string expected = run(specs, usermask, plain_walk);
    std::string got = run(specs, usermask, resolve_nick_links);
    ASSERT_EQ(got, expected);
}

TEST(NickLinks, SettlesAsThePlainWalkOnRandomGraphs) {
    std::mt19937 rng(20270103);
    for (int i = 0; i < 3000; ++i) {
        std::vector<Spec> specs = random_specs(rng);
        std::string shown;
        for (const Spec& s : specs) shown += s.name + (s.linked ? "->" + s.target.value_or("(null)") : "") + " ";
        SCOPED_TRACE(shown);
        expect_plain_walk_outcome(specs, i % 2 ? LinkedUsermask::take_master : LinkedUsermask::keep);
        if (HasFatalFailure()) return;
    }
    store_reset();
}

// Shapes that random graphs of this size reach rarely, walked in both
// orders: long chains, a long chain into a circle, a duplicate name whose
// newer nickname is dropped so that the older one shows.
TEST(NickLinks, SettlesAsThePlainWalkOnLongChains) {
    auto chain = [](int n, bool forward, const std::string& end) {
        std::vector<Spec> specs;
        specs.push_back({"m", false, std::nullopt});
        for (int i = 0; i < n; ++i) {
            int k = forward ? i : n - 1 - i;
            specs.push_back({fmt::format("n{}", k), true, k == 0 ? end : fmt::format("N{}", k - 1)});
        }
        return specs;
    };
    for (bool forward : {true, false}) {
        for (const char* end : {"M", "nobody", "n5"}) {
            SCOPED_TRACE(fmt::format("{} to {}", forward ? "read from the start" : "read from the end", end));
            expect_plain_walk_outcome(chain(60, forward, end), LinkedUsermask::take_master);
        }
    }
    // The newer y is walked first and dropped; x's link then finds the
    // older y, which is unlinked.
    std::vector<Spec> dup = {{"y", false, std::nullopt}, {"x", true, "Y"}, {"y", true, "nobody"}};
    expect_plain_walk_outcome(dup, LinkedUsermask::keep);
    NickLinks links = build(dup);
    std::FILE* quiet = std::tmpfile();
    resolve_nick_links(links, LinkedUsermask::keep, quiet);
    std::fclose(quiet);
    ASSERT_TRUE(nick_find("x"));
    EXPECT_EQ(nickgroup_of_nick("x"), nickgroup_of_nick("y"));
    EXPECT_NE(nick_find("x")->nickgroup, 0u);
    store_reset();
}

}  // namespace
