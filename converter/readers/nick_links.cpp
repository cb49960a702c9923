#include "converter/readers/nick_links.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "converter/load_soon.hpp"
#include "converter/store.hpp"

// The walk settles the linked nicknames in nick-list order, so when one is
// settled, exactly those before it are settled and those after it are still
// pending. Its chain therefore runs through later nicknames up to the first
// earlier one (or an unlinked one, no one, itself or a circle of later ones).
// Those stops are found for every nickname at once by going through the list
// backwards with a union-find over the links: the nicknames after the current
// one are merged along their links, and a set's root is the last pending
// nickname before the stop. The forward walk then only has to look at what
// became of the earlier nickname a chain stops at.

namespace {

constexpr std::uint32_t NO_LINK = UINT32_MAX;

enum class Stop : std::uint8_t {
    master,    // an unlinked nickname
    missing,   // a name that no nickname has
    circular,  // back at the nickname itself, or into a circle of pending ones
    earlier,   // a linked nickname settled before this one
};

struct Node {
    NickLink* link = nullptr;
    NickInfo* found = nullptr;     // what its target named before any nickname was dropped
    std::uint32_t next = NO_LINK;  // walk position of `found` when that is linked too
    std::uint32_t parent = 0;      // union-find over the pending nicknames
    std::uint32_t last = 0;        // the last pending nickname before the stop
    std::uint32_t met = 0;         // the last fallback walk that met it
    Stop stop = Stop::master;
    bool merged = false;
    bool cycle = false;            // a root whose set closes a circle
    bool settled = false;
    bool dropped = false;
};

struct Chain {
    Stop end = Stop::master;  // master, missing or circular
    NickInfo* master = nullptr;
    std::string_view missing;
};

// Numbers by nickname record, each kept on its first insertion: open
// addressing in one array, as a node per linked nickname would cost an
// allocation and a cache miss of its own at a million nicknames.
class NumberByNick {
public:
    explicit NumberByNick(std::size_t count) : slots_(std::bit_ceil(count + count / 3 + 2)) {}

    void insert(const NickInfo* ni, std::uint32_t number) {
        Slot& s = slots_[locate(ni)];
        if (!s.ni) s = {ni, number};
    }

    std::uint32_t find(const NickInfo* ni) const {
        const Slot& s = slots_[locate(ni)];
        return s.ni ? s.number : NO_LINK;
    }

private:
    struct Slot {
        const NickInfo* ni = nullptr;
        std::uint32_t number = NO_LINK;
    };

    std::size_t locate(const NickInfo* ni) const {
        std::size_t mask = slots_.size() - 1;
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ni));
        std::size_t i = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[i].ni && slots_[i].ni != ni) i = (i + 1) & mask;
        return i;
    }

    std::vector<Slot> slots_;
};

std::string_view target_name(const NickLink& link) {
    return link.target ? std::string_view(*link.target) : std::string_view("(null)");
}

NickInfo* lookup(const NickLink& link) { return link.target ? nick_find(*link.target) : nullptr; }

class Resolver {
public:
    explicit Resolver(NickLinks& links) : position_(links.size()) {
        NumberByNick linked(links.size());
        for (std::size_t i = 0; i < links.size(); ++i) linked.insert(links[i].nick, static_cast<std::uint32_t>(i));
        RecordList<NickInfo>& nicks = store().nicks;
        for (NickInfo& ni : nicks) {
            std::uint32_t l = linked.find(&ni);
            if (l == NO_LINK) continue;
            position_.insert(&ni, static_cast<std::uint32_t>(nodes_.size()));
            nodes_.push_back(Node{&links[l]});
        }
        // Every lookup is a chain of cache misses at this size: each is
        // started well ahead, its slot first and then its record.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (i + AHEAD < nodes_.size()) warm_target(*nodes_[i + AHEAD].link, 0);
            if (i + AHEAD / 2 < nodes_.size()) warm_target(*nodes_[i + AHEAD / 2].link, 1);
            nodes_[i].found = lookup(*nodes_[i].link);
        }
        for (Node& n : nodes_) n.next = position_of(n.found);
        find_stops();
    }

    void settle_all(LinkedUsermask usermask, std::FILE* diag) {
        for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
            if (i + AHEAD < nodes_.size()) warm_settle(nodes_[i + AHEAD], 0);
            if (i + AHEAD / 2 < nodes_.size()) warm_settle(nodes_[i + AHEAD / 2], 1);
            Chain chain = chain_of(i);
            settle(*nodes_[i].link, chain, usermask, diag);
            nodes_[i].settled = true;
            nodes_[i].dropped = chain.end != Stop::master;
        }
    }

private:
    // How many nicknames ahead of the one at hand the loads begin.
    static constexpr std::size_t AHEAD = 16;

    static void warm_target(const NickLink& link, int stage) {
        if (!link.target) return;
        if (stage == 0) {
            nick_prefetch(*link.target);
        } else {
            nick_prefetch_record(*link.target);
        }
    }

    // What settling a nickname touches: the group it leaves and, for the
    // usual chain of one link, the group of the nickname it names.
    static void warm_settle(const Node& n, int stage) {
        if (stage == 0) {
            load_soon(n.link->own_group);
            load_soon(n.found);
            return;
        }
        if (n.link->own_group) nickgroup_prefetch(n.link->own_group->id);
        if (n.found) nickgroup_prefetch(n.found->nickgroup);
    }

    std::uint32_t position_of(const NickInfo* ni) const { return ni ? position_.find(ni) : NO_LINK; }

    // The root of a merged nickname's set, joining sets whose root's link has
    // been merged since.
    std::uint32_t find(std::uint32_t v) {
        std::uint32_t r = v;
        for (;;) {
            while (nodes_[r].parent != r) r = nodes_[r].parent;
            std::uint32_t next = nodes_[r].next;
            if (nodes_[r].cycle || next == NO_LINK || !nodes_[next].merged) break;
            nodes_[r].parent = next;
            r = next;
        }
        while (v != r) {
            std::uint32_t up = nodes_[v].parent;
            nodes_[v].parent = r;
            v = up;
        }
        return r;
    }

    // Backwards through the walk: when a nickname is reached, exactly the
    // ones after it have been merged.
    void find_stops() {
        for (std::uint32_t y = static_cast<std::uint32_t>(nodes_.size()); y-- > 0;) {
            Node& n = nodes_[y];
            n.last = y;
            std::uint32_t next = n.next;
            bool into_circle = false;
            if (next != NO_LINK && nodes_[next].merged) {
                std::uint32_t root = find(next);
                into_circle = nodes_[root].cycle;
                n.last = root;
                next = into_circle ? NO_LINK : nodes_[root].next;
            }
            if (into_circle) {
                n.stop = Stop::circular;
                n.parent = n.last;
            } else if (next == y) {
                // The chain comes back here: from now on its set is a circle.
                n.stop = Stop::circular;
                nodes_[n.last].parent = y;
                n.parent = y;
                n.cycle = true;
            } else {
                if (next != NO_LINK) {
                    n.stop = Stop::earlier;
                } else {
                    n.stop = nodes_[n.last].found ? Stop::master : Stop::missing;
                }
                n.parent = n.last;
            }
            n.merged = true;
        }
    }

    Chain chain_of(std::uint32_t i) {
        const Node& n = nodes_[i];
        const Node& last = nodes_[n.last];
        switch (n.stop) {
            case Stop::master: return {Stop::master, last.found, {}};
            case Stop::missing: return {Stop::missing, nullptr, target_name(*last.link)};
            case Stop::circular: return {Stop::circular, nullptr, {}};
            case Stop::earlier: break;
        }
        const Node& earlier = nodes_[last.next];
        if (!earlier.dropped) return {Stop::master, earlier.link->nick, {}};
        // The nickname the chain reached has left the list; unless another
        // one of the same name shows now, the name leads nowhere.
        if (!lookup(*last.link)) return {Stop::missing, nullptr, target_name(*last.link)};
        return follow(i);
    }

    // The chain followed link by link, for the rare chain whose lookups no
    // longer find what they found before the walk began.
    Chain follow(std::uint32_t i) {
        ++walk_;
        NickInfo* self = nodes_[i].link->nick;
        const NickLink* at = nodes_[i].link;
        for (;;) {
            NickInfo* next = lookup(*at);
            if (!next) return {Stop::missing, nullptr, target_name(*at)};
            if (next == self) return {Stop::circular, nullptr, {}};
            std::uint32_t p = position_of(next);
            if (p == NO_LINK || nodes_[p].settled) return {Stop::master, next, {}};
            if (nodes_[p].met == walk_) return {Stop::circular, nullptr, {}};
            nodes_[p].met = walk_;
            at = nodes_[p].link;
        }
    }

    static void settle(NickLink& link, const Chain& chain, LinkedUsermask usermask, std::FILE* diag) {
        NickInfo& ni = *link.nick;
        switch (chain.end) {
            case Stop::circular:
                fmt::print(diag, "Warning: dropping nick {} with circular link\n", ni.nick.view());
                nick_remove(&ni);
                return;
            case Stop::missing:
                fmt::print(diag, "Warning: dropping nick {} linked to nonexistent nick {}\n", ni.nick.view(),
                           chain.missing);
                nick_remove(&ni);
                return;
            case Stop::master:
            case Stop::earlier: break;
        }
        const NickInfo& master = *chain.master;
        if (link.own_group) nickgroup_remove(link.own_group);
        link.own_group = nullptr;
        ni.nickgroup = master.nickgroup;
        if (usermask == LinkedUsermask::take_master) ni.last_usermask = master.last_usermask;
        if (ni.nickgroup != 0) join_nick_group(ni, diag);
    }

    std::vector<Node> nodes_;  // in walk order
    NumberByNick position_;
    std::uint32_t walk_ = 0;
};

}  // namespace

void join_nick_group(const NickInfo& ni, std::FILE* diag) {
    if (NickGroupInfo* ng = nickgroup_find(ni.nickgroup)) {
        nickgroup_add_nick(*ng, ni.nick.view());
        return;
    }
    fmt::print(diag, "Warning: Nick group {} for nick {} not found -- program bug?  Output may be corrupt.",
               static_cast<std::int32_t>(ni.nickgroup), ni.nick.view());
}

void resolve_nick_links(NickLinks& links, LinkedUsermask usermask, std::FILE* diag) {
    if (links.empty()) return;
    Resolver resolver(links);
    resolver.settle_all(usermask, diag);
}
