#include "converter/readers/magick_links.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "converter/store.hpp"

namespace {

// Scratch status bits: still waiting to be joined to its master; already met
// on the chain being followed.
constexpr std::int16_t LINK_MARK = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t MET_MARK = 0x4000;
static_assert((LINK_MARK | MET_MARK) == NS_SCRATCH_MASK);

bool marked(const NickInfo& ni, std::int16_t mark) {
    return (ni.status & mark) != 0;
}

enum class ChainEnd { master, circular, missing };

struct Chain {
    ChainEnd end = ChainEnd::missing;
    NickInfo* master = nullptr;  // ChainEnd::master
    std::string missing;         // ChainEnd::missing: the name no nickname has
};

// Follows the links from `start` (no longer marked) to the first nickname
// that is not marked. A link that names no nickname, or none at all, ends the
// chain as missing; coming back to `start` or to a nickname met before ends
// it as circular.
Chain follow_links(NickInfo& start) {
    Chain chain;
    std::vector<NickInfo*> met;
    const NickInfo* at = &start;
    for (;;) {
        const Text& target = at->last_usermask;
        NickInfo* next = target ? nick_find(*target) : nullptr;
        if (!next) {
            chain.end = ChainEnd::missing;
            chain.missing = target.value_or("(null)");
            break;
        }
        if (next == &start || marked(*next, MET_MARK)) {
            chain.end = ChainEnd::circular;
            break;
        }
        if (!marked(*next, LINK_MARK)) {
            chain.end = ChainEnd::master;
            chain.master = next;
            break;
        }
        next->status = static_cast<std::int16_t>(next->status | MET_MARK);
        met.push_back(next);
        at = next;
    }
    for (NickInfo* ni : met) ni->status = static_cast<std::int16_t>(ni->status & ~MET_MARK);
    return chain;
}

// Moves a linked nickname from the group made for it into its master's.
void join_master(NickInfo& ni, const NickInfo& master, const MagickLinks& links, std::FILE* diag) {
    if (auto own = links.find(&ni); own != links.end()) nickgroup_remove(own->second);
    ni.nickgroup = master.nickgroup;
    ni.last_usermask = master.last_usermask;
    if (NickGroupInfo* ng = nickgroup_find(ni.nickgroup)) {
        nickgroup_add_nick(*ng, ni.nick.view());
    } else if (ni.nickgroup != 0) {
        fmt::print(
            diag,
            "Warning: Nick group {} for nick {} not found -- program bug?  Output may be corrupt.",
            static_cast<int>(ni.nickgroup), ni.nick.view());
    }
}

}  // namespace

void magick_mark_linked(NickInfo& ni, NickGroupInfo& created, MagickLinks& links) {
    ni.status = static_cast<std::int16_t>(ni.status | LINK_MARK);
    ni.nickgroup = 0;
    links[&ni] = &created;
}

void magick_resolve_links(const MagickLinks& links, std::FILE* diag) {
    if (links.empty()) return;
    RecordList<NickInfo>& nicks = store().nicks;
    for (NickInfo* ni = nicks.first(); ni; ni = nicks.next()) {
        if (!marked(*ni, LINK_MARK)) continue;
        ni->status = static_cast<std::int16_t>(ni->status & ~LINK_MARK);
        Chain chain = follow_links(*ni);
        switch (chain.end) {
            case ChainEnd::circular:
                fmt::print(diag, "Warning: dropping nick {} with circular link\n", ni->nick.view());
                nick_remove(ni);
                break;
            case ChainEnd::missing:
                fmt::print(diag, "Warning: dropping nick {} linked to nonexistent nick {}\n",
                           ni->nick.view(), chain.missing);
                nick_remove(ni);
                break;
            case ChainEnd::master:
                join_master(*ni, *chain.master, links, diag);
                break;
        }
    }
}
