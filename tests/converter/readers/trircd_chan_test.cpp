// chan.db: founders and successors, flags, mode locks, access and autokick
// slots, suspensions, memos and which channels are kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/store.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;

// Must stay equal to the string that the fixture puts into CARRYOVER_NOW, since the autokick
// checks compare against it.
constexpr Time NOW = 1200000000;

// Owner with a linked nickname, Helper, a forbidden nickname, and one channel.
TrircdData with_channel(const TrircdChannel& c) {
    TrircdData d = minimal();
    d.nicks.push_back(linked_nick("OwnerAlt", "Owner"));
    d.nicks.push_back(main_nick("Helper"));
    d.nicks.push_back(main_nick("Banned"));
    // Status 0x0002 makes the nickname just added a forbidden one. It has to follow the push of
    // Banned, as back() would otherwise mark another record.
    d.nicks.back().status = 0x0002;
    d.channels.push_back(c);
    return d;
}

// The default founder exists in the data of with_channel, so the channel is kept unless a test
// changes its owners.
TrircdChannel channel(const char* name = "#chan") {
    TrircdChannel c;
    c.name = name;
    c.founder = "Owner";
    return c;
}

using reader_testing::group_of;
using reader_testing::OwnerCase;
using reader_testing::owner_cases;

// Pins the clock of the loader for each test through the environment and removes the variable
// afterwards, also when an assertion has ended the test early.
class TrircdChan : public testing::Test {
protected:
    void SetUp() override { setenv("CARRYOVER_NOW", "1200000000", 1); }
    void TearDown() override { unsetenv("CARRYOVER_NOW"); }
};

TEST_F(TrircdChan, FounderAndSuccessorResolution) {
    for (const OwnerCase& c : owner_cases()) {
        SCOPED_TRACE(testing::Message() << c.founder.value_or("(null)") << " / " << c.successor.value_or("(null)"));
        TrircdChannel ch = channel();
        ch.founder = c.founder;
        ch.successor = c.successor;
        ch.flags = c.flags;
        LoadResult r = load(with_channel(ch));
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.err);
        // The channel is looked up in capitals, so each kept case also shows that channel names
        // are matched without regard to case.
        ChannelInfo* ci = channel_find("#CHAN");
        ASSERT_EQ(ci != nullptr, c.kept);
        // A dropped channel is a valid outcome once the assertion above has agreed with the table.
        // There are no owners to check then.
        if (!ci) continue;
        // A null name in the table means that no owner is expected, which the store shows as group
        // 0.
        EXPECT_EQ(ci->founder, c.founder_nick ? group_of(c.founder_nick) : 0u);
        EXPECT_EQ(ci->successor, c.successor_nick ? group_of(c.successor_nick) : 0u);
    }
}

TEST_F(TrircdChan, FieldsOfAChannel) {
    TrircdChannel c = channel();
    c.name = std::string(64, 'c');  // a full 64-byte field, no NUL
    // 5 bytes with a NUL inside plus 27 more fill the field of 32. The length 5 is needed because
    // the literal would otherwise end at "pa". The password must survive as bytes and not be cut
    // at the NUL.
    c.founderpass = std::string("pa\0ss", 5) + std::string(27, 'z');
    // An absent description is stored as an empty string, not as an absent one.
    c.desc = std::nullopt;
    c.url = "http://c.example/";
    c.email = "c@example.org";
    c.registered = 11;
    c.last_used = 12;
    c.last_topic = "topic";
    c.last_topic_setter = std::string(40, 't');
    c.last_topic_time = 13;
    // The levels are set to show that they are not carried over: the loaded channel has none.
    c.levels = {1, 2, 3, 4};
    // Read as a signed number this is -1.
    c.mlock_limit = 0xFFFFFFFF;
    c.mlock_key = "key";
    c.entry_message = "hello";
    LoadResult r = load(with_channel(c));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    ChannelInfo* ci = channel_find(std::string(64, 'C'));
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->founderpass.bytes(), c.founderpass);
    // The byte behind the 32 copied ones is zero even though the password fills the whole field.
    EXPECT_EQ(ci->founderpass[32], 0);
    EXPECT_EQ(ci->desc, "");
    EXPECT_EQ(ci->url, "http://c.example/");
    EXPECT_EQ(ci->email, "c@example.org");
    EXPECT_EQ(ci->time_registered, 11);
    EXPECT_EQ(ci->last_used, 12);
    EXPECT_EQ(ci->last_topic, "topic");
    EXPECT_EQ(ci->last_topic_setter, std::string(32, 't'));
    EXPECT_EQ(ci->last_topic_time, 13);
    EXPECT_FALSE(ci->levels);
    EXPECT_EQ(ci->mlock_limit, -1);
    EXPECT_EQ(ci->mlock_key, "key");
    EXPECT_FALSE(ci->mlock_link);
    EXPECT_FALSE(ci->mlock_flood);
    EXPECT_EQ(ci->entry_message, "hello");
    EXPECT_FALSE(ci->suspendinfo);
}

TEST_F(TrircdChan, Flags) {
    // The low eight bits and 0x0600 keep their places, while bits 24, 26 and 31 move to 0x4000,
    // 0x8000 and 0x2000. The rest is dropped. With all bits set the sum is 0x00FF + 0x0600 +
    // 0x4000 + 0x8000 + 0x2000 = 0xE6FF.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0x000000FF, 0x00FF}, {0x00000100, 0},      {0x00000600, 0x0600}, {0x00000800, 0},
        {0x00FFF000, 0},      {1u << 24, 0x4000},   {1u << 25, 0},        {1u << 26, 0x8000},
        {1u << 31, 0x2000},   {0xFFFFFFFF, 0xE6FF},
    };
    for (auto [in, out] : cases) {
        TrircdChannel c = channel();
        c.flags = in;
        ASSERT_FALSE(load(with_channel(c)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, out) << std::hex << in;
    }
}

TEST_F(TrircdChan, ModeLocks) {
    struct Case {
        std::uint32_t on, off;
        const char* mlock_on;
        const char* mlock_off;
    };
    // Each letter belongs to one bit, counted from bit 0: i is bit 0, l is bit 7 (0x80) and R is
    // bit 8. The second group starts with c at bit 10 and ends with M at bit 24, so z is bit 13.
    // The letters come out in the order of the bits.
    const Case cases[] = {
        {0, 0, "", ""},
        {0x000001FF, 0, "imnpstklR", ""},
        {0x00000200, 0x00000200, "", ""},                     // bit 9 has no letter
        {0x00000201 | (1u << 13), 0, "iz", ""},               // and keeps the higher letters
        {0x01FFFC00, 0x00000003, "cOAzQKVHCNSGufM", "im"},
        {0xFE000000, 0xFE000000, "", ""},                     // bits 25 to 31 have no entry
        {0xFFFFFFFF, 0x00000080, "imnpstklRcOAzQKVHCNSGufM", "l"},
    };
    for (const Case& c : cases) {
        TrircdChannel ch = channel();
        ch.mlock_on = c.on;
        ch.mlock_off = c.off;
        ASSERT_FALSE(load(with_channel(ch)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->mlock_on, c.mlock_on) << std::hex << c.on;
        EXPECT_EQ(ci->mlock_off, c.mlock_off) << std::hex << c.off;
    }
}

TEST_F(TrircdChan, AccessSlotsKeepTheirPlaces) {
    TrircdChannel c = channel();
    // Small levels are mapped to the named ones: 3 to VOP, 5 to AOP, 10 to SOP and 10000 to
    // founder. 0xFFFB is -5 as a signed 16-bit number and becomes -50.
    c.access = {{1, 10, "Helper"}, {0, 0, std::nullopt}, {1, 10000, "OwnerAlt"},
                {1, 3, "Ghost"},   {1, 0xFFFB, std::nullopt}, {1, 5, "Banned"}};
    ASSERT_FALSE(load(with_channel(c)).fatal);
    ChannelInfo* ci = channel_find("#chan");
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->access.size(), 6u);
    EXPECT_EQ(ci->access[0].nickgroup, group_of("Helper"));
    EXPECT_EQ(ci->access[0].level, ACCLEV_SOP);
    // The unused slot stays as an empty entry, so the slots behind it keep their index.
    EXPECT_EQ(ci->access[1].nickgroup, 0u);
    EXPECT_EQ(ci->access[1].level, 0);
    // OwnerAlt is linked to Owner, so the entry names Owner's group.
    EXPECT_EQ(ci->access[2].nickgroup, group_of("Owner"));
    EXPECT_EQ(ci->access[2].level, ACCLEV_FOUNDER);
    EXPECT_EQ(ci->access[3].nickgroup, 0u);  // not found: no group, the level stays
    EXPECT_EQ(ci->access[3].level, ACCLEV_VOP);
    EXPECT_EQ(ci->access[4].nickgroup, 0u);
    EXPECT_EQ(ci->access[4].level, -50);  // a signed level
    EXPECT_EQ(ci->access[5].nickgroup, 0u);  // forbidden: nickgroup 0
    EXPECT_EQ(ci->access[5].level, ACCLEV_AOP);
}

TEST_F(TrircdChan, AutokickSlots) {
    TrircdChannel c = channel();
    // A 1 in the second field makes the text a nickname, which is widened to a full mask: "troll"
    // becomes "troll!*@*".
    c.akicks = {
        {1, 0, "*!*@bad.example", "spam", "Helper"},
        {1, 1, "troll", "go away", std::string(40, 's')},
        {0, 0, std::nullopt, std::nullopt, ""},
        {1, 0x8000, std::nullopt, "lost", "Helper"},
        {1, 0, "", std::nullopt, ""},
    };
    ASSERT_FALSE(load(with_channel(c)).fatal);
    ChannelInfo* ci = channel_find("#chan");
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->akick.size(), 5u);
    EXPECT_EQ(ci->akick[0].mask, "*!*@bad.example");
    EXPECT_EQ(ci->akick[0].reason, "spam");
    EXPECT_EQ(ci->akick[0].who, "Helper");
    // The slot data has no time of its own, so the current time is used, here the pinned one.
    EXPECT_EQ(ci->akick[0].set, NOW);
    EXPECT_EQ(ci->akick[0].lastused, 0);
    EXPECT_EQ(ci->akick[1].mask, "troll!*@*");
    EXPECT_EQ(ci->akick[1].who, std::string(32, 's'));
    // Slot 2 is unused and slot 3 is in use but has no mask. Both end up blank, and slot 3 loses
    // its reason and setter as well.
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ci->akick[i].mask);
        EXPECT_FALSE(ci->akick[i].reason);
        EXPECT_EQ(ci->akick[i].who, "");
        EXPECT_EQ(ci->akick[i].set, 0);
    }
    // An empty mask counts as present: this slot is loaded as a real autokick and gets a time,
    // unlike the two without a mask.
    EXPECT_EQ(ci->akick[4].mask, "");
    EXPECT_FALSE(ci->akick[4].reason);
    EXPECT_EQ(ci->akick[4].set, NOW);
}

TEST_F(TrircdChan, SuspensionAndMemos) {
    TrircdChannel c = channel();
    c.suspension = TrircdSuspension{"Oper", "Review", 700, 800};
    c.memos = {{3, 0xFFFF, 50, "Helper", "all flags"}, {4, 0x0102, 60, "Owner", std::nullopt}};
    // This limit is not carried over, and the channel gets the default.
    c.memomax = 99;
    ASSERT_FALSE(load(with_channel(c)).fatal);
    ChannelInfo* ci = channel_find("#chan");
    ASSERT_TRUE(ci && ci->suspendinfo);
    EXPECT_EQ(ci->suspendinfo->who, "Oper");
    EXPECT_EQ(ci->suspendinfo->reason, "Review");
    EXPECT_EQ(ci->suspendinfo->suspended, 700);
    EXPECT_EQ(ci->suspendinfo->expires, 800);
    EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
    ASSERT_EQ(ci->memos.memos.size(), 2u);
    EXPECT_EQ(ci->memos.memos[0].number, 3u);
    // 0xFFFF in a signed 16-bit field is -1.
    EXPECT_EQ(ci->memos.memos[0].flags, -1);  // all 16 bits kept
    EXPECT_EQ(ci->memos.memos[0].text, "all flags");
    EXPECT_EQ(ci->memos.memos[1].flags, 0x0102);
    EXPECT_EQ(ci->memos.memos[1].sender, "Owner");
    EXPECT_FALSE(ci->memos.memos[1].text);
}

TEST_F(TrircdChan, VersionsAndRunStructure) {
    // Versions 22 to 25 are accepted. 21 and 26 are the values just outside.
    for (std::uint32_t v : {21u, 22u, 25u, 26u}) {
        TrircdData d = with_channel(channel());
        d.chan_version = v;
        LoadResult r = load(d);
        if (v < 22 || v > 25) {
            EXPECT_EQ(r.fatal, "Wrong version number on DIR/chan.db\n") << v;
        } else {
            EXPECT_FALSE(r.fatal) << v;
            EXPECT_TRUE(channel_find("#chan")) << v;
        }
    }
    TrircdChannel first = channel();
    // Run 0 puts the record behind the 4-byte version and one run byte, which the cut at 4 + 1 +
    // 64 + 3 relies on.
    first.run = 0;
    TrircdData d = with_channel(first);
    std::string good = file_of(d, "chan.db");
    std::string bad_byte = good;
    // The last byte of the file is a run byte. Changing it or leaving it out gives the same
    // "corrupt" message, while a cut inside the channel record is a read error.
    bad_byte[bad_byte.size() - 1] = 9;
    const std::pair<std::string, std::string> cases[] = {
        {bad_byte, "DIR/chan.db is corrupt, aborting.\n"},
        {good.substr(0, good.size() - 1), "DIR/chan.db is corrupt, aborting.\n"},
        {good.substr(0, 4 + 1 + 64 + 3), "Read error on DIR/chan.db\n"},
    };
    for (const auto& [content, fatal] : cases) EXPECT_EQ(load_with(d, "chan.db", content).fatal, fatal);
}

}  // namespace
