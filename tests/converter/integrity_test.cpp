#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "converter/integrity.hpp"
#include "converter/store.hpp"

namespace {

// Runs the pass and returns what it reported.
std::string run_pass() {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* diag = open_memstream(&buf, &len);
    check_integrity(diag);
    std::fclose(diag);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

NickGroupInfo* group_with(const char* first) {
    NickGroupInfo* ng = nullptr;
    nick_create(first, ng);
    return ng;
}

std::string nick_names() {
    std::string s;
    for (const NickInfo& ni : store().nicks) s += ni.nick.str() + " ";
    return s;
}

class IntegrityTest : public ::testing::Test {
protected:
    void SetUp() override { store_reset(); }
    void TearDown() override { store_reset(); }
};

TEST_F(IntegrityTest, ConsistentStoreIsLeftAlone) {
    NickGroupInfo* ng = group_with("alice");
    nick_create("alias")->nickgroup = ng->id;
    nickgroup_add_nick(*ng, "alias");
    auto ci = channel_create("#c");
    ci->founder = ng->id;
    ci->successor = ng->id;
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
    EXPECT_EQ(nickgroup_find(ng->id), ng);
}

// Groups that many nicknames joined are checked by a set of their names:
// the same exact-case rule and the same messages in array order.
TEST_F(IntegrityTest, LargeGroupsAreCheckedAsSmallOnes) {
    for (int members : {3, 40}) {
        SCOPED_TRACE(members);
        store_reset();
        NickGroupInfo* ng = group_with("keeper");
        std::string id = std::to_string(ng->id);
        std::string expected, remaining = "keeper ";
        for (int i = 0; i < members; ++i) {
            std::string name = "m" + std::to_string(i);
            nickgroup_add_nick(*ng, name);
            if (i % 3 == 1) {
                // Stored in other case: deleted, then missing from the group.
                std::string other = "M" + std::to_string(i);
                nick_create(other)->nickgroup = ng->id;
                expected = "BUG: Nickname " + other + " points to nickgroup " + id +
                           ", but the nickgroup doesn't contain the nickname!  Deleting.\n" + expected;
            } else {
                nick_create(name)->nickgroup = ng->id;
                remaining = name + " " + remaining;
            }
        }
        for (int i = 0; i < members; ++i) {
            if (i % 3 == 1) {
                expected += "BUG: Nickgroup " + id + " contains nonexistent nickname m" + std::to_string(i) +
                            "!  Removing nickname from group.\n";
            }
        }
        EXPECT_EQ(run_pass(), expected);
        EXPECT_EQ(nick_names(), remaining);
        EXPECT_EQ(ng->nicks.size(), static_cast<std::size_t>(1 + members - (members + 1) / 3));
    }
}

TEST_F(IntegrityTest, GroupLosesAdjacentMissingNicksAndIsDeletedWhenEmpty) {
    NickGroupInfo* ng = group_with("solo");
    nickgroup_add_nick(*ng, "gone1");
    nickgroup_add_nick(*ng, "gone2");
    nickgroup_add_nick(*ng, "solo2");
    nick_create("solo2")->nickgroup = ng->id;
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
    nick_remove(nick_find("vanish"));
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
    nick_remove(nick_find("doomed"));
    NickGroupInfo* owner = group_with("owner");
    auto ci = channel_create("#c");
    ci->founder = owner->id;
    ci->successor = doomed_id;
    ci->access.push_back({doomed_id, 100});
    channel_add(std::move(ci));
    std::string report = run_pass();
    EXPECT_NE(report.find("successor is an invalid nickgroup"), std::string::npos) << report;
    EXPECT_NE(report.find("access entry 0 has an invalid nickgroup"), std::string::npos) << report;
}

}  // namespace
