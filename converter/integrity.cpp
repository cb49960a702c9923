#include "converter/integrity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "converter/store.hpp"

// Each walk first finds what is wrong, on worker threads, reading a store
// that nothing changes meanwhile, and then repairs it in list order on the
// calling thread. That is the same as repairing during the walk because no
// repair of a walk changes what its checks of other records read: the
// nickname walk removes nicknames and reads groups, the group walk removes
// group entries and groups and looks up nicknames, the channel walk clears
// the current channel's fields and looks up groups.

namespace {

// A forbidden nickname may lack a group and a forbidden channel a founder, so the passes over
// those records skip them.
bool forbidden(const NickInfo& ni) { return (ni.status & NS_FORBIDDEN) != 0; }
bool forbidden(const ChannelInfo& ci) { return (ci.flags & CI_FORBIDDEN) != 0; }

// The walks below look up a record for every record they pass, each lookup
// a cache miss in a large store: they start loading the slot of the record a
// few steps ahead.
constexpr int LOOKAHEAD = 8;

template <class T>
T* steps_ahead(T* rec, int steps) {
    for (; rec && steps > 0; --steps) rec = rec->links.next;
    return rec;
}

// Whether a large group lists a nickname in exactly its case. The group is
// searched through a set of its names, built once, so that checking all its
// members does not cost the square of their number.
class GroupMembers {
public:
    bool lists(const NickGroupInfo& ng, std::string_view nick) {
        auto [it, added] = sets_.try_emplace(&ng);
        if (added) {
            it->second.reserve(ng.nicks.size());
            for (const auto& n : ng.nicks) it->second.insert(n.view());
        }
        return it->second.count(nick) != 0;
    }

private:
    std::unordered_map<const NickGroupInfo*, std::unordered_set<std::string_view>> sets_;
};

// The entries of each group that a nickname of the group was found in, in
// exactly its case: such a nickname stays, so the entry needs no lookup in
// the group walk. One bit for each of a group's first ENTRIES entries. A
// group's bits are found from its address: records made one after another
// lie side by side and the list holds them newest first, so a few address
// ranges, each walked downwards, cover the list.
class ConfirmedEntries {
public:
    using Bits = std::uint32_t;
    static constexpr std::size_t ENTRIES = 32;

    /// The bit of entry i, none past the first ENTRIES.
    static Bits bit(std::size_t i) { return i < ENTRIES ? Bits{1} << i : 0; }

    /// Also notes the group list's chunks in `cut`.
    ConfirmedEntries(const RecordList<NickGroupInfo>& groups, ListChunks<NickGroupInfo>& cut) {
        std::size_t places = 0;
        for (NickGroupInfo& g : groups) {
            cut.note(&g);
            auto at = reinterpret_cast<std::uintptr_t>(&g);
            if (!ranges_.empty()) {
                Range& r = ranges_.back();
                std::uintptr_t below = r.low - at;
                if (at < r.low && below % RECORD == 0 && below / RECORD <= MAX_GAP) {
                    r.low = at;
                    places += below / RECORD;
                    continue;
                }
            }
            ranges_.push_back({at, at, places});
            ++places;
        }
        std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
        for (std::size_t i = 1; i < ranges_.size(); ++i) {
            // Ranges that overlap could give two groups one place: then
            // every entry is looked up.
            if (ranges_[i].low <= ranges_[i - 1].high) {
                ranges_.clear();
                return;
            }
        }
        bits_ = std::vector<Bits>(places);
    }

    /// Marks entries of g (from any thread).
    void confirm(const NickGroupInfo& g, Bits entries) {
        if (auto at = place(g)) std::atomic_ref<Bits>(bits_[*at]).fetch_or(entries, std::memory_order_relaxed);
    }

    /// The entries of g marked so far (once the marking threads are done).
    Bits confirmed(const NickGroupInfo& g) const {
        auto at = place(g);
        return at ? bits_[*at] : 0;
    }

private:
    static constexpr std::uintptr_t RECORD = sizeof(NickGroupInfo);
    // Records removed before the pass leave gaps; a range bridges a few.
    static constexpr std::uintptr_t MAX_GAP = 64;

    struct Range {
        std::uintptr_t low;
        std::uintptr_t high;  // the first record of the range in the list
        std::size_t first;    // its place
    };

    std::optional<std::size_t> place(const NickGroupInfo& g) const {
        auto at = reinterpret_cast<std::uintptr_t>(&g);
        auto r = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                  [](std::uintptr_t a, const Range& range) { return a < range.low; });
        if (r == ranges_.begin()) return std::nullopt;
        --r;
        if (at > r->high || (r->high - at) % RECORD != 0) return std::nullopt;
        return r->first + (r->high - at) / RECORD;
    }

    std::vector<Range> ranges_;
    std::vector<Bits> bits_;
};

// The nickname walk's threads scan groups of up to this many entries for a
// nickname; a larger group is searched through GroupMembers when repairing,
// on one thread, so that no set is built twice.
constexpr std::size_t SCAN_ENTRIES = 64;

// What the nickname walks found wrong with a nickname.
enum class NickFault : std::uint8_t {
    no_group,       // has no group at all
    missing_group,  // its group does not exist
    not_listed,     // its group does not list it
    large_group,    // its group has more than SCAN_ENTRIES: decided when repairing
};

struct NickFinding {
    NickInfo* nick;
    NickFault fault;
};

void find_nick_faults(NickInfo* ni, std::size_t count, std::vector<NickFinding>& found,
                      ConfirmedEntries& confirmed) {
    // The nicknames of a group mostly follow one another: the last group
    // found is looked up once for all of them.
    std::uint32_t last_id = 0;
    const NickGroupInfo* last = nullptr;
    // The slot of a group is loaded two steps of LOOKAHEAD ahead, the
    // record it names one step ahead.
    std::uint32_t slot_id = 0, record_id = 0;
    NickInfo* slot_ahead = steps_ahead(ni, 2 * LOOKAHEAD);
    NickInfo* record_ahead = steps_ahead(ni, LOOKAHEAD);
    for (; ni && count > 0; ni = ni->links.next, --count) {
        if (slot_ahead) {
            if (slot_ahead->nickgroup != slot_id) nickgroup_prefetch(slot_id = slot_ahead->nickgroup);
            slot_ahead = slot_ahead->links.next;
        }
        if (record_ahead) {
            if (record_ahead->nickgroup != record_id) nickgroup_prefetch_record(record_id = record_ahead->nickgroup);
            record_ahead = record_ahead->links.next;
        }
        if (forbidden(*ni)) continue;
        if (ni->nickgroup == 0) {
            found.push_back({ni, NickFault::no_group});
            continue;
        }
        if (ni->nickgroup != last_id) {
            last_id = ni->nickgroup;
            last = nickgroup_find(last_id);
        }
        const NickGroupInfo* ng = last;
        if (!ng) {
            found.push_back({ni, NickFault::missing_group});
            continue;
        }
        if (ng->nicks.size() > SCAN_ENTRIES) {
            found.push_back({ni, NickFault::large_group});
            continue;
        }
        std::string_view nick = ni->nick.view();
        bool listed = false;
        ConfirmedEntries::Bits entries = 0;
        for (std::size_t i = 0; i < ng->nicks.size(); ++i) {
            if (ng->nicks[i].view() != nick) continue;
            listed = true;
            entries |= ConfirmedEntries::bit(i);
        }
        if (!listed) {
            found.push_back({ni, NickFault::not_listed});
        } else if (entries != 0) {
            confirmed.confirm(*ng, entries);
        }
    }
}

// Calls act(f) for every finding of every chunk, in list order.
template <class Found, class Act>
void each_finding(const std::vector<std::vector<Found>>& found, const Act& act) {
    for (const auto& chunk : found) {
        for (const Found& f : chunk) act(f);
    }
}

void report_not_listed(std::FILE* diag, const NickInfo& ni) {
    fmt::print(diag,
               "BUG: Nickname {} points to nickgroup {}, but the nickgroup doesn't "
               "contain the nickname!  Deleting.\n",
               ni.nick.view(), ni.nickgroup);
}

// Nicknames without a group go first, then those whose group is missing or
// does not list them.
void repair_nicks(const std::vector<std::vector<NickFinding>>& found, std::FILE* diag) {
    each_finding(found, [&](const NickFinding& f) {
        if (f.fault != NickFault::no_group) return;
        fmt::print(diag, "BUG: Nickname {} has no nickgroup!  Deleting.\n", f.nick->nick.view());
        nick_remove(f.nick);
    });
    GroupMembers members;
    each_finding(found, [&](const NickFinding& f) {
        NickInfo& ni = *f.nick;
        switch (f.fault) {
            case NickFault::no_group: return;
            case NickFault::missing_group:
                fmt::print(diag, "BUG: Nickname {} points to nonexistent nickgroup {}!  Deleting.\n",
                           ni.nick.view(), ni.nickgroup);
                break;
            case NickFault::not_listed: report_not_listed(diag, ni); break;
            case NickFault::large_group:
                if (members.lists(*nickgroup_find(ni.nickgroup), ni.nick.view())) return;
                report_not_listed(diag, ni);
                break;
        }
        nick_remove(&ni);
    });
}

struct MissingEntry {
    NickGroupInfo* group;
    std::uint32_t entry;
};

void find_missing_entries(NickGroupInfo* ng, std::size_t count, std::vector<MissingEntry>& found,
                          const ConfirmedEntries& confirmed) {
    auto unconfirmed = [](ConfirmedEntries::Bits bits, std::size_t i) { return !(bits & ConfirmedEntries::bit(i)); };
    NickGroupInfo* ahead = steps_ahead(ng, LOOKAHEAD);
    for (; ng && count > 0; ng = ng->links.next, --count) {
        if (ahead) {
            ConfirmedEntries::Bits bits = confirmed.confirmed(*ahead);
            for (std::size_t i = 0; i < ahead->nicks.size(); ++i) {
                if (unconfirmed(bits, i)) nick_prefetch(ahead->nicks[i].view());
            }
            ahead = ahead->links.next;
        }
        ConfirmedEntries::Bits bits = confirmed.confirmed(*ng);
        for (std::size_t i = 0; i < ng->nicks.size(); ++i) {
            if (unconfirmed(bits, i) && !nick_find(ng->nicks[i].view())) {
                found.push_back({ng, static_cast<std::uint32_t>(i)});
            }
        }
    }
}

// Reports a group's missing entries in array order and closes up the rest;
// a group left empty goes.
void drop_entries(NickGroupInfo& ng, std::span<const MissingEntry> missing, std::FILE* diag) {
    for (const MissingEntry& m : missing) {
        fmt::print(diag,
                   "BUG: Nickgroup {} contains nonexistent nickname {}!  Removing nickname "
                   "from group.\n",
                   ng.id, ng.nicks[m.entry].view());
    }
    auto kept = ng.nicks.begin();
    auto next_missing = missing.begin();
    for (std::size_t i = 0; i < ng.nicks.size(); ++i) {
        if (next_missing != missing.end() && next_missing->entry == i) {
            ++next_missing;
            continue;
        }
        if (kept != &ng.nicks[i]) *kept = ng.nicks[i];
        ++kept;
    }
    ng.nicks.erase(kept, ng.nicks.end());
    if (ng.nicks.empty()) nickgroup_remove(&ng);
}

void repair_groups(const std::vector<std::vector<MissingEntry>>& found, std::FILE* diag) {
    for (const auto& chunk : found) {
        for (auto first = chunk.begin(); first != chunk.end();) {
            auto last = std::find_if(first, chunk.end(), [&](const MissingEntry& m) { return m.group != first->group; });
            drop_entries(*first->group, {first, last}, diag);
            first = last;
        }
    }
}

// What the channel walks found wrong with a channel.
enum class ChannelFault : std::uint8_t { no_founder, bad_successor, access_group, access_level };

struct ChannelFinding {
    ChannelInfo* channel;
    ChannelFault fault;
    std::uint32_t entry;  // of the access list
};

void find_channel_faults(ChannelInfo* ci, std::size_t count, std::vector<ChannelFinding>& found) {
    for (; ci && count > 0; ci = ci->links.next, --count) {
        if (forbidden(*ci)) continue;
        if (ci->founder == 0) {
            found.push_back({ci, ChannelFault::no_founder, 0});
            continue;
        }
        if (ci->successor != 0 && !nickgroup_find(ci->successor)) {
            found.push_back({ci, ChannelFault::bad_successor, 0});
        }
        for (std::size_t i = 0; i < ci->access.size(); ++i) {
            const ChanAccess& ca = ci->access[i];
            if (ca.nickgroup == 0) continue;
            if (!nickgroup_find(ca.nickgroup)) {
                found.push_back({ci, ChannelFault::access_group, static_cast<std::uint32_t>(i)});
            } else if (ca.level < -999 || ca.level > 999) {
                found.push_back({ci, ChannelFault::access_level, static_cast<std::uint32_t>(i)});
            }
        }
    }
}

// Channels without a founder go first, then the rest are mended.
void repair_channels(const std::vector<std::vector<ChannelFinding>>& found, std::FILE* diag) {
    each_finding(found, [&](const ChannelFinding& f) {
        if (f.fault != ChannelFault::no_founder) return;
        fmt::print(diag, "BUG: Channel {} has no founder!  Deleting.\n", f.channel->name.view());
        channel_remove(f.channel);
    });
    each_finding(found, [&](const ChannelFinding& f) {
        ChannelInfo& ci = *f.channel;
        switch (f.fault) {
            case ChannelFault::no_founder: break;
            case ChannelFault::bad_successor:
                fmt::print(diag, "BUG: Channel {} successor is an invalid nickgroup!  Clearing.\n", ci.name.view());
                ci.successor = 0;
                break;
            case ChannelFault::access_group:
                fmt::print(diag,
                           "BUG: Channel {} access entry {} has an invalid nickgroup!  "
                           "Clearing.\n",
                           ci.name.view(), f.entry);
                ci.access[f.entry] = {};
                break;
            case ChannelFault::access_level:
                fmt::print(diag,
                           "BUG: Channel {} access entry {} has an out-of-range level ({})!  "
                           "Clearing.\n",
                           ci.name.view(), f.entry, ci.access[f.entry].level);
                ci.access[f.entry] = {};
                break;
        }
    });
}

}  // namespace

void check_integrity(std::FILE* diag, WalkWorkers workers) {
    Store& s = store();
    // The order matters: nicknames removed first are then missing from their
    // groups, and channels are checked against the groups that remain.
    ListChunks<NickGroupInfo> group_chunks(s.groups, workers);
    ConfirmedEntries confirmed(s.groups, group_chunks);
    repair_nicks(check_in_chunks<NickFinding>(s.nicks, workers,
                                              [&](NickInfo* first, std::size_t count, auto& found) {
                                                  find_nick_faults(first, count, found, confirmed);
                                              }),
                 diag);
    repair_groups(check_in_chunks<MissingEntry>(s.groups, group_chunks,
                                                [&](NickGroupInfo* first, std::size_t count, auto& found) {
                                                    find_missing_entries(first, count, found, confirmed);
                                                }),
                  diag);
    repair_channels(check_in_chunks<ChannelFinding>(s.channels, workers, find_channel_faults), diag);
}
