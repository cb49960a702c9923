#include "converter/integrity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "converter/store.hpp"

namespace {

bool forbidden(const NickInfo& ni) { return (ni.status & NS_FORBIDDEN) != 0; }
bool forbidden(const ChannelInfo& ci) { return (ci.flags & CI_FORBIDDEN) != 0; }

void nicks_without_group(Store& s, std::FILE* diag) {
    for (NickInfo* ni = s.nicks.first(); ni; ni = s.nicks.next()) {
        if (forbidden(*ni) || ni->nickgroup != 0) continue;
        fmt::print(diag, "BUG: Nickname {} has no nickgroup!  Deleting.\n", ni->nick.view());
        nick_remove(ni);
    }
}

// Whether a group lists a nickname in exactly its case. A group that many
// linked nicknames joined is searched through a set of its names, built once,
// so that checking all its members does not cost the square of their number.
class GroupMembers {
public:
    bool lists(const NickGroupInfo& ng, std::string_view nick) {
        if (ng.nicks.size() <= SCAN_LIMIT) {
            return std::any_of(ng.nicks.begin(), ng.nicks.end(), [&](const auto& n) { return n.view() == nick; });
        }
        auto [it, added] = sets_.try_emplace(&ng);
        if (added) {
            it->second.reserve(ng.nicks.size());
            for (const auto& n : ng.nicks) it->second.insert(n.view());
        }
        return it->second.count(nick) != 0;
    }

private:
    static constexpr std::size_t SCAN_LIMIT = 16;
    std::unordered_map<const NickGroupInfo*, std::unordered_set<std::string_view>> sets_;
};

// The walks below look up a record for every record they pass, each lookup
// a cache miss in a large store: they start loading the slot of the record a
// few steps ahead.
constexpr int LOOKAHEAD = 8;

template <class T>
T* steps_ahead(T* rec, int steps) {
    for (; rec && steps > 0; --steps) rec = rec->links.next;
    return rec;
}

void nicks_with_bad_group(Store& s, std::FILE* diag) {
    GroupMembers members;
    NickInfo* ahead = steps_ahead(s.nicks.head(), LOOKAHEAD);
    for (NickInfo* ni = s.nicks.first(); ni; ni = s.nicks.next()) {
        if (ahead) {
            nickgroup_prefetch(ahead->nickgroup);
            ahead = ahead->links.next;
        }
        if (forbidden(*ni)) continue;
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        if (!ng) {
            fmt::print(diag, "BUG: Nickname {} points to nonexistent nickgroup {}!  Deleting.\n",
                       ni->nick.view(), ni->nickgroup);
            nick_remove(ni);
            continue;
        }
        if (!members.lists(*ng, ni->nick.view())) {
            fmt::print(diag,
                       "BUG: Nickname {} points to nickgroup {}, but the nickgroup doesn't "
                       "contain the nickname!  Deleting.\n",
                       ni->nick.view(), ni->nickgroup);
            nick_remove(ni);
        }
    }
}

// Each missing entry is reported and removed in array order; the entries
// that remain close up in one pass.
void groups_with_missing_nicks(Store& s, std::FILE* diag) {
    NickGroupInfo* ahead = steps_ahead(s.groups.head(), LOOKAHEAD);
    for (NickGroupInfo* ng = s.groups.first(); ng; ng = s.groups.next()) {
        if (ahead) {
            for (const auto& n : ahead->nicks) nick_prefetch(n.view());
            ahead = ahead->links.next;
        }
        auto kept = ng->nicks.begin();
        for (auto& n : ng->nicks) {
            if (nick_find(n.view())) {
                if (&*kept != &n) *kept = std::move(n);
                ++kept;
                continue;
            }
            fmt::print(diag,
                       "BUG: Nickgroup {} contains nonexistent nickname {}!  Removing nickname "
                       "from group.\n",
                       ng->id, n.view());
        }
        if (kept == ng->nicks.end()) continue;
        ng->nicks.erase(kept, ng->nicks.end());
        if (ng->nicks.empty()) nickgroup_remove(ng);
    }
}

void channels_without_founder(Store& s, std::FILE* diag) {
    for (ChannelInfo* ci = s.channels.first(); ci; ci = s.channels.next()) {
        if (forbidden(*ci) || ci->founder != 0) continue;
        fmt::print(diag, "BUG: Channel {} has no founder!  Deleting.\n", ci->name.view());
        channel_remove(ci);
    }
}

void successors_and_access(Store& s, std::FILE* diag) {
    for (ChannelInfo* ci = s.channels.first(); ci; ci = s.channels.next()) {
        if (forbidden(*ci)) continue;
        if (ci->successor != 0 && !nickgroup_find(ci->successor)) {
            fmt::print(diag, "BUG: Channel {} successor is an invalid nickgroup!  Clearing.\n",
                       ci->name.view());
            ci->successor = 0;
        }
        for (std::size_t i = 0; i < ci->access.size(); ++i) {
            ChanAccess& ca = ci->access[i];
            if (ca.nickgroup == 0) continue;
            if (!nickgroup_find(ca.nickgroup)) {
                fmt::print(diag,
                           "BUG: Channel {} access entry {} has an invalid nickgroup!  "
                           "Clearing.\n",
                           ci->name.view(), i);
            } else if (ca.level < -999 || ca.level > 999) {
                fmt::print(diag,
                           "BUG: Channel {} access entry {} has an out-of-range level ({})!  "
                           "Clearing.\n",
                           ci->name.view(), i, ca.level);
            } else {
                continue;
            }
            ca.nickgroup = 0;
            ca.level = 0;
        }
    }
}

}  // namespace

void check_integrity(std::FILE* diag) {
    Store& s = store();
    // The order matters: nicknames removed first are then missing from their
    // groups, and channels are checked against the groups that remain.
    nicks_without_group(s, diag);
    nicks_with_bad_group(s, diag);
    groups_with_missing_nicks(s, diag);
    channels_without_founder(s, diag);
    successors_and_access(s, diag);
}
