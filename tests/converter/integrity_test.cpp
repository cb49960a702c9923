/*
 * Fills the in-memory store with damaged nicknames, nickname groups and channels, runs
 * check_integrity over it, and compares both the report text and what is left in the store. The
 * early tests set up one kind of damage by hand; the later ones run a table of stores, and then a
 * large pseudo-random one, under several thread counts and demand the same result from each. New
 * records go to the front of the store's lists, so expected text is often built by prepending. The
 * pass takes nicknames first, then groups, then channels, and a later walk sees what an earlier
 * one deleted. The tests share one global store, which has to be emptied before each fill.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter/integrity.hpp"
#include "converter/store.hpp"

namespace {

// Runs the pass and returns what it reported.
std::string run_pass(WalkWorkers workers = {}) {
    // open_memstream guarantees buf and len only after a flush or close, so fclose has to come
    // before they are read. The buffer belongs to the caller, which is why the text is copied into
    // a string and the buffer then freed. A pass with nothing to report gives len 0 and an empty
    // string.
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* diag = open_memstream(&buf, &len);
    check_integrity(diag, workers);
    std::fclose(diag);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// Given a second argument, nick_create makes a new group along with the nickname and hands it back
// through ng; the nickname becomes the group's first entry. The one-argument form used elsewhere
// leaves the nickname with no group.
NickGroupInfo* group_with(const char* first) {
    NickGroupInfo* ng = nullptr;
    nick_create(first, ng);
    return ng;
}

// Each name is followed by a space, the last one too, so a single survivor reads "reserved " in
// the expectations.
std::string nick_names() {
    std::string s;
    for (const NickInfo& ni : store().nicks) s += ni.nick.str() + " ";
    return s;
}

class IntegrityTest : public ::testing::Test {
protected:
    // Emptying the store on both sides keeps a test free of another one's records, even when a
    // failed assertion ends it early.
    void SetUp() override { store_reset(); }
    void TearDown() override { store_reset(); }
};

TEST_F(IntegrityTest, ConsistentStoreIsLeftAlone) {
    NickGroupInfo* ng = group_with("alice");
    // Membership is held twice, as an id in the nickname and as a name in the group. With only the
    // id set, the pass would delete the nickname as not contained in its group.
    nick_create("alias")->nickgroup = ng->id;
    nickgroup_add_nick(*ng, "alias");
    auto ci = channel_create("#c");
    ci->founder = ng->id;
    ci->successor = ng->id;
    // 999 and -999 are the outermost levels the pass accepts; SuccessorAndAccessEntriesAreCleared
    // shows 1000 and -1000 being reported.
    ci->access.push_back({ng->id, 999});
    ci->access.push_back({ng->id, -999});
    ci->access.push_back({0, 5000});  // empty slot: not looked at
    channel_add(std::move(ci));
    EXPECT_EQ(run_pass(), "");
    EXPECT_EQ(store().nicks.size(), 2u);
    EXPECT_EQ(store().channels.head()->access[2].level, 5000);
}

TEST_F(IntegrityTest, NicknameWithoutGroupIsDeletedUnlessForbidden) {
    nick_create("lonely");
    // Both nicknames lack a group, and only the status differs, so the forbidden one shows the
    // exemption: no message and no deletion.
    nick_create("reserved")->status = NS_FORBIDDEN;
    EXPECT_EQ(run_pass(), "BUG: Nickname lonely has no nickgroup!  Deleting.\n");
    EXPECT_EQ(nick_names(), "reserved ");
}

TEST_F(IntegrityTest, NicknameOfMissingGroupIsDeleted) {
    nick_create("ghost")->nickgroup = 4242;
    EXPECT_EQ(run_pass(), "BUG: Nickname ghost points to nonexistent nickgroup 4242!  Deleting.\n");
    EXPECT_TRUE(store().nicks.empty());
}

TEST_F(IntegrityTest, NicknameListedInOtherCaseIsDeletedAndThenRemovedFromItsGroup) {
    NickGroupInfo* ng = group_with("keeper");
    // The group lists foo while the record is Foo. Membership is compared with exact case, so the
    // record is deleted first, and that deletion is what leaves the entry foo without a nickname
    // when the groups are walked.
    nickgroup_add_nick(*ng, "foo");
    nick_create("Foo")->nickgroup = ng->id;
    std::string id = std::to_string(ng->id);
    EXPECT_EQ(run_pass(),
              "BUG: Nickname Foo points to nickgroup " + id +
                  ", but the nickgroup doesn't contain the nickname!  Deleting.\n"
                  "BUG: Nickgroup " + id +
                  " contains nonexistent nickname foo!  Removing nickname from group.\n");
    EXPECT_EQ(nick_names(), "keeper ");
    ASSERT_EQ(ng->nicks.size(), 1u);
    EXPECT_EQ(ng->nicks[0].view(), "keeper");
    // The group outlives the loss of one entry because keeper is still in it, and its record stays
    // at the same address.
    EXPECT_EQ(nickgroup_find(ng->id), ng);
}

// Groups that many nicknames joined are checked by a set of their names:
// the same exact-case rule and the same messages in array order.
TEST_F(IntegrityTest, LargeGroupsAreCheckedAsSmallOnes) {
    for (int members : {3, 40}) {
        SCOPED_TRACE(members);
        // The fixture empties the store once per test, so the second round has to do it here.
        store_reset();
        NickGroupInfo* ng = group_with("keeper");
        std::string id = std::to_string(ng->id);
        std::string expected, remaining = "keeper ";
        for (int i = 0; i < members; ++i) {
            std::string name = "m" + std::to_string(i);
            nickgroup_add_nick(*ng, name);
            // Every third member, starting with m1, is stored as M1, M4 and so on, while the group
            // lists the lower-case name.
            if (i % 3 == 1) {
                // Stored in other case: deleted, then missing from the group.
                std::string other = "M" + std::to_string(i);
                nick_create(other)->nickgroup = ng->id;
                // Nickname messages are prepended because the walk meets the newest record first.
                // With 40 members, M37 is reported first and M1 last.
                expected = "BUG: Nickname " + other + " points to nickgroup " + id +
                           ", but the nickgroup doesn't contain the nickname!  Deleting.\n" + expected;
            } else {
                nick_create(name)->nickgroup = ng->id;
                remaining = name + " " + remaining;
            }
        }
        // Group messages are appended only after all nickname messages are in place, and in
        // ascending order, since a group's entries are checked from the front of its array.
        for (int i = 0; i < members; ++i) {
            if (i % 3 == 1) {
                expected += "BUG: Nickgroup " + id + " contains nonexistent nickname m" + std::to_string(i) +
                            "!  Removing nickname from group.\n";
            }
        }
        EXPECT_EQ(run_pass(), expected);
        EXPECT_EQ(nick_names(), remaining);
        // keeper counts as the 1, and (members + 1) / 3 is how many indexes leave remainder 1. For
        // 3 members that is 1, leaving 3 entries; for 40 it is 13, leaving 28.
        EXPECT_EQ(ng->nicks.size(), static_cast<std::size_t>(1 + members - (members + 1) / 3));
    }
}

TEST_F(IntegrityTest, GroupLosesAdjacentMissingNicksAndIsDeletedWhenEmpty) {
    NickGroupInfo* ng = group_with("solo");
    nickgroup_add_nick(*ng, "gone1");
    // Two missing entries in a row check that removing one does not make the pass skip the entry
    // that moves into its place.
    nickgroup_add_nick(*ng, "gone2");
    nickgroup_add_nick(*ng, "solo2");
    nick_create("solo2")->nickgroup = ng->id;
    // Index 3 names solo2 before the pass. Once gone1 and gone2 are removed, solo2 sits at index 1
    // and the array holds two entries.
    ng->mainnick = 3;
    std::string id = std::to_string(ng->id);
    EXPECT_EQ(run_pass(),
              "BUG: Nickgroup " + id +
                  " contains nonexistent nickname gone1!  Removing nickname from group.\n"
                  "BUG: Nickgroup " + id +
                  " contains nonexistent nickname gone2!  Removing nickname from group.\n");
    ASSERT_EQ(ng->nicks.size(), 2u);
    EXPECT_EQ(ng->nicks[1].view(), "solo2");
    EXPECT_EQ(ng->mainnick, 3);  // left as it was, even past the end

    // A group whose only nickname is missing goes, after one message.
    store_reset();
    NickGroupInfo* empty = group_with("vanish");
    // nick_remove leaves the group's own list alone, so the group still names vanish and the pass
    // finds a dangling entry.
    nick_remove(nick_find("vanish"));
    // The id is copied before the pass because the pass deletes the group, after which the pointer
    // must not be followed.
    std::uint32_t empty_id = empty->id;
    EXPECT_EQ(run_pass(), "BUG: Nickgroup " + std::to_string(empty_id) +
                              " contains nonexistent nickname vanish!  Removing nickname from "
                              "group.\n");
    EXPECT_EQ(nickgroup_find(empty_id), nullptr);
    EXPECT_TRUE(store().groups.empty());
}

TEST_F(IntegrityTest, ChannelsWithoutFounderGoUnlessForbidden) {
    auto plain = channel_create("#nofounder");
    channel_add(std::move(plain));
    auto forbidden = channel_create("#forbidden");
    // Only the flag separates this channel from #nofounder, which also has founder 0; it exempts
    // the channel from the founder, successor and access checks alike.
    forbidden->flags = CI_FORBIDDEN;
    forbidden->successor = 777;                // unknown, but forbidden channels are exempt
    forbidden->access.push_back({888, 5000});  // likewise
    channel_add(std::move(forbidden));
    auto dangling = channel_create("#dangling");
    dangling->founder = 999;  // no such group: the pass does not check founders' groups
    channel_add(std::move(dangling));

    EXPECT_EQ(run_pass(), "BUG: Channel #nofounder has no founder!  Deleting.\n");
    EXPECT_EQ(channel_find("#nofounder"), nullptr);
    ChannelInfo* f = channel_find("#forbidden");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->successor, 777u);
    EXPECT_EQ(f->access[0].nickgroup, 888u);
    EXPECT_NE(channel_find("#dangling"), nullptr);
}

TEST_F(IntegrityTest, SuccessorAndAccessEntriesAreCleared) {
    NickGroupInfo* ng = group_with("owner");
    auto ci = channel_create("#c");
    ci->founder = ng->id;
    ci->successor = 31337;
    struct Slot {
        std::uint32_t group;
        std::int16_t level;
        bool cleared;
    };
    // The position in this table is the entry number in the report, so the bad slots 2, 3 and 4
    // appear there under those numbers. Slot 5 has group 0, which marks it empty, and its level of
    // 5000 is neither reported nor changed.
    const Slot slots[] = {
        {ng->id, 999, false}, {ng->id, -999, false}, {ng->id, 1000, true},
        {ng->id, -1000, true}, {424242, 10, true},   {0, 5000, false},
    };
    for (const Slot& s : slots) ci->access.push_back({s.group, s.level});
    channel_add(std::move(ci));

    EXPECT_EQ(run_pass(),
              "BUG: Channel #c successor is an invalid nickgroup!  Clearing.\n"
              "BUG: Channel #c access entry 2 has an out-of-range level (1000)!  Clearing.\n"
              "BUG: Channel #c access entry 3 has an out-of-range level (-1000)!  Clearing.\n"
              "BUG: Channel #c access entry 4 has an invalid nickgroup!  Clearing.\n");
    ChannelInfo* c = channel_find("#c");
    EXPECT_EQ(c->successor, 0u);
    // Bad entries are zeroed in place and not erased. Erasing one would shift those behind it and
    // break the match between slot and index in the loop below.
    ASSERT_EQ(c->access.size(), std::size(slots));
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        if (slots[i].cleared) {
            EXPECT_EQ(c->access[i].nickgroup, 0u) << i;
            EXPECT_EQ(c->access[i].level, 0) << i;
        } else {
            EXPECT_EQ(c->access[i].level, slots[i].level) << i;
        }
    }
}

TEST_F(IntegrityTest, ChannelsSeeGroupsDeletedByTheNicknameWalks) {
    NickGroupInfo* doomed = group_with("doomed");
    std::uint32_t doomed_id = doomed->id;
    // The group now lists only a nickname that is gone. The pass therefore deletes the group
    // before it reaches the channels, and the id that was good when the channel was filled is
    // invalid by the time it is checked.
    nick_remove(nick_find("doomed"));
    NickGroupInfo* owner = group_with("owner");
    auto ci = channel_create("#c");
    ci->founder = owner->id;
    ci->successor = doomed_id;
    ci->access.push_back({doomed_id, 100});
    channel_add(std::move(ci));
    std::string report = run_pass();
    // Searching for fragments keeps this test on the two channel messages; the report also holds
    // the one about the group's missing nickname.
    EXPECT_NE(report.find("successor is an invalid nickgroup"), std::string::npos) << report;
    EXPECT_NE(report.find("access entry 0 has an invalid nickgroup"), std::string::npos) << report;
}

// The repairs, as the report words them.
std::string no_group(std::string_view nick) { return fmt::format("BUG: Nickname {} has no nickgroup!  Deleting.\n", nick); }
std::string missing_group(std::string_view nick, std::uint32_t id) {
    return fmt::format("BUG: Nickname {} points to nonexistent nickgroup {}!  Deleting.\n", nick, id);
}
std::string not_listed(std::string_view nick, std::uint32_t id) {
    return fmt::format(
        "BUG: Nickname {} points to nickgroup {}, but the nickgroup doesn't contain the nickname!  Deleting.\n", nick,
        id);
}
std::string missing_entry(std::uint32_t id, std::string_view nick) {
    return fmt::format("BUG: Nickgroup {} contains nonexistent nickname {}!  Removing nickname from group.\n", id,
                       nick);
}
std::string no_founder(std::string_view channel) {
    return fmt::format("BUG: Channel {} has no founder!  Deleting.\n", channel);
}
std::string bad_successor(std::string_view channel) {
    return fmt::format("BUG: Channel {} successor is an invalid nickgroup!  Clearing.\n", channel);
}
std::string bad_access_group(std::string_view channel, int entry) {
    return fmt::format("BUG: Channel {} access entry {} has an invalid nickgroup!  Clearing.\n", channel, entry);
}
std::string bad_access_level(std::string_view channel, int entry, int level) {
    return fmt::format("BUG: Channel {} access entry {} has an out-of-range level ({})!  Clearing.\n", channel,
                       entry, level);
}

// Every list of the store in walk order, and whether the lookups still find
// what the lists hold.
std::string store_dump() {
    std::string out = "nicks:";
    for (const NickInfo& ni : store().nicks) {
        // The mark shows that no record is found under this key. It does not show that the lookup
        // returns this very record: with two records of one key, neither is marked.
        out += fmt::format(" {}>{}{}", ni.nick.view(), ni.nickgroup, nick_find(ni.nick.view()) ? "" : "(unfound)");
    }
    out += "\ngroups:";
    for (const NickGroupInfo& ng : store().groups) {
        out += fmt::format(" {}{}[", ng.id, nickgroup_find(ng.id) ? "" : "(unfound)");
        // begin() yields a pointer here, so comparing addresses finds the first entry, the only
        // one without a comma before it.
        for (const auto& n : ng.nicks) out += fmt::format("{}{}", &n == ng.nicks.begin() ? "" : ",", n.view());
        out += "]";
    }
    out += "\nchannels:";
    for (const ChannelInfo& ci : store().channels) {
        out += fmt::format(" {}:{}:{}[", ci.name.view(), ci.founder, ci.successor);
        for (const ChanAccess& ca : ci.access) out += fmt::format(" {}/{}", ca.nickgroup, ca.level);
        out += " ]";
    }
    return out + "\n";
}

// Writes nicknames as store_dump does, each with a leading space, so a case can paste the result
// after "nicks:". Pairs have to be given newest first.
std::string nick_dump(const std::vector<std::pair<std::string, std::uint32_t>>& nicks) {
    std::string out;
    for (const auto& [name, group] : nicks) out += fmt::format(" {}>{}", name, group);
    return out;
}

// A group record that carries the id of an existing one and shadows it in
// the lookups, as a damaged database can give.
NickGroupInfo* shadow_group(std::uint32_t id, const std::vector<std::string>& nicks) {
    Store& s = store();
    NickGroupInfo* ng = s.groups.emplace_front();
    // The id is set before the record enters the index, because the lookups go by id. From then on
    // nickgroup_find returns this record, while the older one can be reached only by walking the
    // list.
    ng->id = id;
    for (const auto& n : nicks) nickgroup_add_nick(*ng, n);
    s.group_index.insert_newest(s.groups);
    return ng;
}

ChannelInfo* add_channel(const char* name, std::uint32_t founder, std::uint32_t successor,
                         std::vector<ChanAccess> access = {}) {
    auto ci = channel_create(name);
    ci->founder = founder;
    ci->successor = successor;
    ci->access = access;
    // Ownership passes to the store, and the returned pointer refers to the stored record, so a
    // case can still set flags on it afterwards.
    return channel_add(std::move(ci));
}

// Both strings are compared whole, so a message out of order fails just as a missing one does. The
// dump has to follow the format of store_dump exactly.
struct Expected {
    std::string report;
    std::string dump;
};

// Each case fills the store and says what the pass reports and leaves.
struct StoreCase {
    const char* name;
    // A plain function pointer, so a build function captures nothing and can be run afresh for
    // each choice of workers. It reads group ids while filling the store and writes them into the
    // expected text.
    Expected (*build)();
};

const StoreCase STORE_CASES[] = {
    {"nicknames without, with a missing or with a not-listing group",
     [] {
         NickGroupInfo* g = group_with("keeper");
         nick_create("lone1");
         nick_create("reserved")->status = NS_FORBIDDEN;
         // The store holds a single group here, so the next number up belongs to none.
         std::uint32_t nowhere = g->id + 1;
         nick_create("ghost")->nickgroup = nowhere;
         nickgroup_add_nick(*g, "other");
         nick_create("Other")->nickgroup = g->id;
         nick_create("lone2");
         // Nicknames without a group are reported ahead of the other nickname faults: lone1 comes
         // before Other and ghost although it is older than both. Within each kind the newest
         // record comes first.
         return Expected{no_group("lone2") + no_group("lone1") + not_listed("Other", g->id) +
                             missing_group("ghost", nowhere) + missing_entry(g->id, "other"),
                         "nicks: reserved>0 keeper>" + std::to_string(g->id) + "\ngroups: " + std::to_string(g->id) +
                             "[keeper]\nchannels:\n"};
     }},
    {"one key in two records, a nickname listed twice and by a group it does not point to",
     [] {
         NickGroupInfo* g1 = group_with("alpha");
         NickGroupInfo* g2 = group_with("beta");
         // A name listed twice is looked up twice, so the two gone entries give two messages,
         // while both twin entries stay. The entry shared stays as well, although that nickname
         // points to the other group: for an entry it is enough that the nickname exists.
         for (const char* n : {"twin", "gone", "twin", "shared", "gone"}) nickgroup_add_nick(*g1, n);
         for (const char* n : {"solo", "shared"}) nickgroup_add_nick(*g2, n);
         nick_create("twin")->nickgroup = g1->id;  // listed twice: stays
         nick_create("twin")->nickgroup = g2->id;  // the same key, not listed: goes
         // The listing in the second group does not help, because a nickname is checked against
         // the group it points to. Once it is deleted, that listing dangles and is reported in
         // turn.
         nick_create("solo")->nickgroup = g1->id;  // listed by the other group only: goes
         nick_create("shared")->nickgroup = g2->id;
         auto id1 = g1->id, id2 = g2->id;
         return Expected{not_listed("solo", id1) + not_listed("twin", id2) + missing_entry(id2, "solo") +
                             missing_entry(id1, "gone") + missing_entry(id1, "gone"),
                         "nicks:" + nick_dump({{"shared", id2}, {"twin", id1}, {"beta", id2}, {"alpha", id1}}) +
                             fmt::format("\ngroups: {}[beta,shared] {}[alpha,twin,twin,shared]\nchannels:\n", id2,
                                         id1)};
     }},
    {"a group shadowed by a newer record of its id",
     [] {
         NickGroupInfo* g = group_with("owner");
         nickgroup_add_nick(*g, "phantom");
         // Nicknames are checked against this newer record, so extra is accepted although the
         // older one does not list it. The group walk still visits both records and removes
         // phantom from the shadowed one.
         shadow_group(g->id, {"owner", "extra", "ghost2"});
         nick_create("extra")->nickgroup = g->id;
         auto id = g->id;
         return Expected{missing_entry(id, "ghost2") + missing_entry(id, "phantom"),
                         "nicks:" + nick_dump({{"extra", id}, {"owner", id}}) +
                             fmt::format("\ngroups: {}[owner,extra] {}[owner]\nchannels:\n", id, id)};
     }},
    {"a group emptied and removed, and the channels that named it",
     [] {
         NickGroupInfo* owner = group_with("owner");
         NickGroupInfo* doomed = group_with("doomed");
         nickgroup_add_nick(*doomed, "gone");
         // With its group id cleared, doomed is deleted in the nickname walk. Both entries of its
         // group are then missing, the group goes, and #c is left naming an id that no longer
         // exists.
         nick_find("doomed")->nickgroup = 0;
         // The sum plus one differs from both ids; ids of 1 and 2, say, give 4.
         auto o = owner->id, d = doomed->id, nowhere = o + d + 1;
         add_channel("#nofounder", 0, o);
         // Entries 1, 2, 4 and 5 are bad and become 0/0. Entries 0 and 6 sit on the level limits
         // and entry 3 is an empty slot, so these three keep their values.
         add_channel("#c", o, d,
                     {{o, 999}, {d, 10}, {o, 1000}, {0, 5000}, {o, -1000}, {nowhere, 0}, {o, -999}});
         ChannelInfo* f = add_channel("#forbidden", 0, nowhere, {{nowhere, 5000}});
         f->flags = CI_FORBIDDEN;
         add_channel("#fine", o, o, {{o, 5}});
         add_channel("#dangling", nowhere, 0, {{o, 2000}});
         add_channel("#nofounder2", 0, 0);
         // Channels without a founder are reported ahead of the other channel faults, so
         // #nofounder, the oldest channel, comes before #dangling and #c.
         return Expected{
             no_group("doomed") + missing_entry(d, "doomed") + missing_entry(d, "gone") + no_founder("#nofounder2") +
                 no_founder("#nofounder") + bad_access_level("#dangling", 0, 2000) + bad_successor("#c") +
                 bad_access_group("#c", 1) + bad_access_level("#c", 2, 1000) + bad_access_level("#c", 4, -1000) +
                 bad_access_group("#c", 5),
             fmt::format("nicks: owner>{0}\ngroups: {0}[owner]\nchannels: #dangling:{1}:0[ 0/0 ] #fine:{0}:{0}[ "
                         "{0}/5 ] #forbidden:0:{1}[ {1}/5000 ] #c:{0}:0[ {0}/999 0/0 0/0 0/5000 0/0 0/0 {0}/-999 ]\n",
                         o, nowhere)};
     }},
    {"groups of 32, 33, 64, 65 and 70 entries",
     [] {
         Expected e;
         std::string groups, nicks;
         for (int size : {32, 33, 64, 65, 70}) {
             NickGroupInfo* g = group_with(fmt::format("k{}", size).c_str());
             // Three texts grow per group: entries in array order as the group will end up, report
             // in array order, and members newest first.
             std::string entries = fmt::format("k{}", size), report, members = fmt::format(" k{}>{}", size, g->id);
             for (int i = 1; i < size; ++i) {
                 std::string name = fmt::format("m{}_{}", size, i);
                 nickgroup_add_nick(*g, name);
                 // Remainder 1 gives a nickname stored in other case, remainder 2 one that is not
                 // stored at all, remainder 0 a good one. The last entry is exempt from remainder
                 // 2, which matters for size 33 only: m33_32 is stored, so that array ends in an
                 // entry that stays.
                 if (i % 3 == 1) {
                     // Stored in other case: deleted, then missing from the group.
                     std::string other = fmt::format("M{}_{}", size, i);
                     nick_create(other)->nickgroup = g->id;
                     e.report = not_listed(other, g->id) + e.report;
                     report += missing_entry(g->id, name);
                 } else if (i % 3 == 2 && i != size - 1) {
                     report += missing_entry(g->id, name);
                 } else {
                     nick_create(name)->nickgroup = g->id;
                     members = fmt::format(" {}>{}", name, g->id) + members;
                     entries += "," + name;
                 }
             }
             nicks = members + nicks;
             groups = fmt::format(" {}[{}]", g->id, entries) + groups;
             // Until the loop ends, e.dump only collects the group messages, newest group first.
             // They are kept apart because all nickname messages come before them; afterwards they
             // are joined to the report and e.dump gets its real content.
             e.dump = report + e.dump;
         }
         e.report += e.dump;
         e.dump = "nicks:" + nicks + "\ngroups:" + groups + "\nchannels:\n";
         return e;
     }},
    {"groups made between groups removed before the pass",
     [] {
         // Alternate groups hold their nickname first or second, behind a
         // missing one, so that a group given a neighbour's confirmations
         // would keep a missing entry.
         std::vector<NickGroupInfo*> made;
         for (int i = 0; i < 200; ++i) {
             NickGroupInfo* g = nullptr;
             std::string name = fmt::format("p{}", i);
             nick_create(name, g);
             // Group 1, for instance, holds q1 and p1 and must lose q1, while group 0 holds only
             // p0 and must lose nothing.
             if (i % 2) g->nicks = {BoundedText<256>(fmt::format("q{}", i)), BoundedText<256>(name)};
             made.push_back(g);
         }
         for (int i = 0; i < 200; ++i) {
             // Indexes 10 to 99, 150, 151 and 190 go, which is 93 of 200 and leaves 107. The same
             // condition has to stand in the loop below, since the removed pointers in made may no
             // longer be followed.
             if ((i >= 10 && i < 100) || i == 150 || i == 151 || i == 190) {
                 nick_remove(nick_find(fmt::format("p{}", i)));
                 nickgroup_remove(made[i]);
             }
         }
         Expected e{"", "nicks:"};
         std::string groups;
         for (int i = 199; i >= 0; --i) {
             if ((i >= 10 && i < 100) || i == 150 || i == 151 || i == 190) continue;
             auto id = made[i]->id;
             // Of the 100 odd indexes 46 were removed, so 54 messages are expected, from the
             // highest index down.
             if (i % 2) e.report += missing_entry(id, fmt::format("q{}", i));
             e.dump += fmt::format(" p{}>{}", i, id);
             groups += fmt::format(" {}[p{}]", id, i);
         }
         e.dump += "\ngroups:" + groups + "\nchannels:\n";
         return e;
     }},
};

// One thread, and many on chunks so small that every record sits next to a
// chunk boundary somewhere.
const WalkWorkers WORKER_CHOICES[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {8, 1}, {5, 7}};

TEST_F(IntegrityTest, EveryRepairIsReportedInListOrderWhateverTheThreads) {
    for (const StoreCase& c : STORE_CASES) {
        for (const WalkWorkers& w : WORKER_CHOICES) {
            SCOPED_TRACE(fmt::format("{}; {} threads, {} records a chunk", c.name, w.threads, w.chunk_records));
            // The pass changes the store, so each choice of workers needs it emptied and built
            // again.
            store_reset();
            Expected e = c.build();
            EXPECT_EQ(run_pass(w), e.report);
            EXPECT_EQ(store_dump(), e.dump);
        }
    }
}

// A store of every kind of damage, mixed at random, large enough that the
// chunks the pass chooses itself split every list.
void build_damaged_store(unsigned seed) {
    // A linear congruential generator: unsigned arithmetic wraps, and the higher bits are reduced
    // to 0 to n - 1. A seed of 31 becomes 4144213868, whose upper half is 63235, so the first
    // next(8) gives 3. Equal seeds give equal stores, on which the comparison between thread
    // counts rests. n must not be 0.
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 3000; ++i) {
        std::string name = fmt::format("n{}", i);
        switch (next(8)) {
            case 0: nick_create(name); break;
            // Ids from 7 to 11 are taken whether or not a group has them, and the nickname is
            // listed nowhere by this branch.
            case 1: nick_create(name)->nickgroup = 7 + next(5); break;
            case 2: {
                NickGroupInfo* g = group_with(name.c_str());
                nickgroup_add_nick(*g, fmt::format("gone{}", i));
                ids.push_back(g->id);
                break;
            }
            default: {
                // The test for an empty list comes first because next(0) below would divide by
                // zero. It also makes sure that the first nickname to get here founds a group.
                if (ids.empty() || next(3) == 0) {
                    ids.push_back(group_with(name.c_str())->id);
                    break;
                }
                NickGroupInfo* g = nickgroup_find(ids[next(static_cast<unsigned>(ids.size()))]);
                // Of the nicknames that join a group, a quarter are listed in other case, three
                // fifths correctly, and the remaining 3 in 20 not at all.
                if (next(4) == 0) {
                    nickgroup_add_nick(*g, fmt::format("N{}", i));  // listed in other case
                } else if (next(5) != 0) {
                    nickgroup_add_nick(*g, name);
                }
                nick_create(name)->nickgroup = g->id;
            }
        }
    }
    for (int i = 0; i < 600; ++i) {
        // One pick in six is a number from 3 to 6 that need not be a group; the others are ids of
        // groups made above.
        auto group = [&] { return next(6) == 0 ? 3 + next(4) : ids[next(static_cast<unsigned>(ids.size()))]; };
        std::vector<ChanAccess> access;
        for (unsigned a = next(6); a > 0; --a) {
            // Levels run from -1100 to 1099, so 201 of the 2200 values lie outside -999 to 999.
            // The value is made an int before the subtraction, which would wrap in unsigned
            // arithmetic. A braced list is evaluated left to right, so the group is drawn before
            // the level.
            access.push_back({group(), static_cast<std::int16_t>(static_cast<int>(next(2200)) - 1100)});
        }
        add_channel(fmt::format("#c{}", i).c_str(), next(10) == 0 ? 0 : group(), next(3) == 0 ? group() : 0, access);
    }
}

TEST_F(IntegrityTest, ManyThreadsRepairALargeStoreAsOneDoes) {
    build_damaged_store(31);
    std::string one = run_pass({1, 0});
    std::string one_dump = store_dump();
    // Each of the eight kinds of message has to occur at least once; otherwise equal reports would
    // say nothing about the repair that never ran.
    for (const char* kind : {"has no nickgroup", "points to nonexistent", "doesn't contain",
                             "contains nonexistent", "has no founder", "successor is an invalid",
                             "has an invalid nickgroup", "out-of-range level"}) {
        EXPECT_NE(one.find(kind), std::string::npos) << kind;
    }
    for (unsigned threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        store_reset();
        build_damaged_store(31);
        // A chunk size of 0 leaves the choice to the pass, unlike the tiny fixed chunks in
        // WORKER_CHOICES.
        EXPECT_EQ(run_pass({threads, 0}), one);
        EXPECT_EQ(store_dump(), one_dump);
    }
}

}  // namespace
