// chan.db of both layouts: founders, access levels of every range, autokicks,
// mode locks, flags and suspension, the level list behind each channel, and
// damaged counts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/store.hpp"
#include "tests/converter/readers/magick_fixtures.hpp"

namespace {

using namespace magick_testing;

// Owner with a linked Alias, Helper, a forbidden nickname and a nickname
// linked to it (which ends without a group), plus the channel.
MagickData with_channel(const MagickChannel& c, std::uint32_t layout = MAGICK_LAYOUT) {
    MagickData d = minimal(layout);
    d.nicks.push_back(linked_nick("Alias", "Owner"));
    d.nicks.push_back(plain_nick("Helper"));
    MagickNick banned = plain_nick("Banned");
    // This bit is what makes the reader treat Banned as forbidden, which the founder and access
    // tests below rely on.
    banned.flags = 0x0004;
    d.nicks.push_back(banned);
    d.nicks.push_back(linked_nick("Hollow", "Banned"));
    // The channels added here come first in the list, so a test may reach its own channel as
    // d.channels[0] and push further ones behind it.
    d.channels.push_back(c);
    return d;
}

// A plain channel with a valid founder and no lists, so that each test sets just the fields it
// examines. The default founder Owner has to match a nickname that with_channel provides,
// otherwise the channel would be dropped on loading.
MagickChannel channel(const char* founder = "Owner") {
    MagickChannel c;
    c.name = "#chan";
    c.founder = founder;
    c.desc = "A channel";
    return c;
}

// Reads the group number from the store after a load, so the tests depend on no particular
// numbering. The lookup is not checked for null: call it only after load, with a nickname that was
// in the loaded data.
std::uint32_t group_of(const char* nick) {
    return nick_find(nick)->nickgroup;
}

TEST(MagickChan, FounderResolution) {
    struct Case {
        const char* founder;
        std::uint32_t flags;
        bool kept;
        const char* founder_nick;  // whose group is the founder, or nullptr for 0
        std::string err;
    };
    // A founder that cannot be resolved costs the channel its place, unless flag 0x0080 is set.
    // With that flag Ghost still gives its warning, but the channel stays with founder 0. An empty
    // founder gives no message either way. The lower-case "alias" must find Alias and yield the
    // group of Owner, its master.
    const Case cases[] = {
        {"Owner", 0, true, "Owner", ""},
        {"alias", 0, true, "Owner", ""},
        {"Ghost", 0, false, nullptr, "Warning: Founder Ghost for channel #chan not found\n"},
        {"Banned", 0, false, nullptr,
         "Warning: Founder Banned for channel #chan is a forbidden nick\n"},
        {"Hollow", 0, false, nullptr,
         "Warning: Founder Hollow for channel #chan has an invalid nickname record (bug?)\n"},
        {"", 0, false, nullptr, ""},
        {"", 0x0080, true, nullptr, ""},
        {"Ghost", 0x0080, true, nullptr, "Warning: Founder Ghost for channel #chan not found\n"},
    };
    for (std::uint32_t layout : both_layouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "layout " << layout << " founder '" << c.founder << "'");
            MagickChannel ch = channel(c.founder);
            ch.flags = c.flags;
            // Dropped cases come after kept ones in the table, so a #chan left in the store by an
            // earlier load would make the null check below fail.
            LoadResult r = load(with_channel(ch, layout));
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, c.err);
            // The record says #chan; the upper-case lookup also checks that channel names are
            // found regardless of case.
            ChannelInfo* ci = channel_find("#CHAN");
            ASSERT_EQ(ci != nullptr, c.kept);
            if (!ci) continue;
            EXPECT_EQ(ci->founder, c.founder_nick ? group_of(c.founder_nick) : 0u);
            EXPECT_EQ(ci->successor, 0u);
        }
    }
}

// Loads a channel with nearly every field filled and then a nearly empty one in the same run. The
// first shows how each field is carried over, including fields filled to their last byte; the
// second shows that absent fields stay absent and take nothing from the record before.
TEST(MagickChan, FieldsOfTheRecord) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    for (std::uint32_t layout : both_layouts) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        MagickChannel full = channel();
        full.name = std::string(64, 'n');  // a full field, no NUL
        full.founderpass = std::string(32, 'f');
        full.url = "http://chan.example/";
        full.registered = 100;
        full.last_used = 0xFFFFFFFE;
        full.mlock_on = std::string(64, 'i');
        full.mlock_off = "mn";
        full.mlock_limit = 25;
        full.mlock_key = "key";
        full.last_topic = "topic";
        full.last_topic_setter = "Helper";
        full.last_topic_time = 300;
        full.run = 7;
        MagickChannel bare = channel();
        bare.name = "#bare";
        bare.desc = std::nullopt;
        bare.run = 7;  // read right behind the full one
        MagickData d = with_channel(full, layout);
        d.channels.push_back(bare);
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        // All 64 characters are needed to find the channel, so this fails if the reader cuts the
        // last one off to make room for a terminator.
        ChannelInfo* ci = channel_find(std::string(64, 'n'));
        ASSERT_TRUE(ci);
        EXPECT_EQ(pass_text(ci->founderpass), std::string(32, 'f'));
        EXPECT_EQ(ci->desc, "A channel");
        EXPECT_EQ(ci->url, "http://chan.example/");
        EXPECT_FALSE(ci->email);
        EXPECT_EQ(ci->time_registered, 100);
        // The stored word is unsigned but the result is signed: 0xFFFFFFFE is 4294967294, and less
        // 4294967296 that gives -2.
        EXPECT_EQ(ci->last_used, -2);
        // Of the 64 letters put in, 63 come back. Unlike the name and the password above, this
        // field loses its last byte when it is full.
        EXPECT_EQ(ci->mlock_on, std::string(63, 'i'));
        EXPECT_EQ(ci->mlock_off, "mn");
        EXPECT_EQ(ci->mlock_limit, 25);
        EXPECT_EQ(ci->mlock_key, "key");
        EXPECT_FALSE(ci->mlock_link);
        EXPECT_FALSE(ci->mlock_flood);
        EXPECT_EQ(ci->last_topic, "topic");
        EXPECT_EQ(ci->last_topic_setter, "Helper");
        EXPECT_EQ(ci->last_topic_time, 300);
        // The test sets no memo limit, so the reader has to fill in the default itself.
        EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
        EXPECT_FALSE(ci->levels);

        // Each text checked here was set in the channel before, so a value carried over from that
        // record would show up.
        ChannelInfo* b = channel_find("#bare");
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->desc);
        EXPECT_FALSE(b->url);
        EXPECT_FALSE(b->mlock_key);
        EXPECT_FALSE(b->last_topic);
        EXPECT_EQ(b->mlock_on, "");  // always made, empty when nothing is locked
        EXPECT_EQ(b->mlock_off, "");
    }
}

TEST(MagickChan, AccessLevelsOnTheCommonScale) {
    struct Case {
        std::int16_t stored;
        std::int16_t magick;  // after level_convert
        std::int16_t wrecked;
    };
    // From 21 to 35 the listed Magick results rise by ten a step, 110 to 250, and from 36 by two,
    // 252 to 260. The Wrecked ones stay at 50 up to 20 and then rise by ten a step, 60 at 21 to
    // 250 at 40. Neighbouring values such as 20 and 21 or 35 and 36 are listed to pin down where
    // the slope changes.
    const Case cases[] = {
        {-32768, -2138, -2138},
        {-5, -50, -50},
        {0, 0, 0},
        {1, 10, 10},
        {2, 10, 10},
        {4, 20, 20},
        {5, 20, 30},
        {9, 40, 30},
        {10, 50, 40},
        {14, 70, 40},
        {15, 70, 50},
        {19, 90, 50},
        {20, 100, 50},
        {21, 110, 60},
        {24, 140, 90},
        {25, 150, 100},
        {26, 160, 110},
        {35, 250, 200},
        {36, 252, 210},
        {40, 260, 250},
    };
    for (std::uint32_t layout : both_layouts) {
        MagickChannel ch = channel();
        // One channel carries all the levels in table order, so access[i] answers to cases[i]
        // below.
        for (const Case& c : cases) ch.access.push_back({c.stored, 1, "Helper"});
        ASSERT_FALSE(load(with_channel(ch, layout)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        ASSERT_EQ(ci->access.size(), std::size(cases));
        // Starts at the lowest 16-bit value so that the first comparison passes, and starts afresh
        // for each layout because the two scales differ.
        std::int16_t previous = -32768;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            std::int16_t want = layout == MAGICK_LAYOUT ? cases[i].magick : cases[i].wrecked;
            EXPECT_EQ(ci->access[i].level, want)
                << "layout " << layout << " level " << cases[i].stored;
            EXPECT_EQ(ci->access[i].nickgroup, group_of("Helper"));
            // The scale never falls as the stored level grows.
            EXPECT_GE(ci->access[i].level, previous)
                << "layout " << layout << " level " << cases[i].stored;
            previous = ci->access[i].level;
        }
    }
}

TEST(MagickChan, AccessSlots) {
    for (std::uint32_t layout : both_layouts) {
        MagickChannel ch = channel();
        ch.access = {
            {10, 1, "Helper"},      // in use
            {10, 1, "alias"},       // a linked nickname: its master's group
            {10, 2, "Helper"},      // in-use word 2: an empty slot
            {10, 0, "Helper"},      // not in use
            {10, 1, std::nullopt},  // no nickname
            {10, 1, "Ghost"},       // no such nickname
            {10, 1, "Banned"},      // forbidden: no group
        };
        ASSERT_FALSE(load(with_channel(ch, layout)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        // Slots that cannot be used are kept with group 0 instead of being removed. All seven
        // therefore remain, and the index of a slot still matches its place in the file.
        ASSERT_EQ(ci->access.size(), 7u);
        const std::uint32_t expected[] = {group_of("Helper"), group_of("Owner"), 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(ci->access[i].nickgroup, expected[i]) << "slot " << i;
            // Every slot keeps its converted level, used or not.
            EXPECT_EQ(ci->access[i].level, layout == MAGICK_LAYOUT ? 50 : 40) << "slot " << i;
        }
    }
}

TEST(MagickChan, Autokicks) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    MagickChannel ch = channel();
    // The leading flag tells whether the text is a nickname or a complete mask. With true, "bob"
    // becomes "bob!*@*"; with false, "*!*@bad.example" is taken as it stands.
    ch.akicks = {
        {false, "*!*@bad.example", "spam"}, {true, "bob", "go away"},
        {true, "carol", std::nullopt},      {false, std::nullopt, "dropped with the missing mask"},
        {true, std::nullopt, std::nullopt},
    };
    ch.access = {{5, 1, "Helper"}};                   // read before the autokicks
    ch.levels = std::vector<std::uint16_t>{1, 2, 3};  // and this after them
    ch.run = 0;
    for (std::uint32_t layout : both_layouts) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        MagickData d = with_channel(ch, layout);
        MagickChannel next = channel();
        next.name = "#next";
        next.run = 0;  // read right behind #chan
        d.channels.push_back(next);
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        // Entries without a mask still occupy their slots, so the count stays at five, but their
        // reason is discarded even when one was stored.
        ASSERT_EQ(ci->akick.size(), 5u);
        const Text masks[] = {"*!*@bad.example", "bob!*@*", "carol!*@*", std::nullopt,
                              std::nullopt};
        const Text reasons[] = {"spam", "go away", std::nullopt, std::nullopt, std::nullopt};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(ci->akick[i].mask, masks[i]) << i;
            EXPECT_EQ(ci->akick[i].reason, reasons[i]) << i;
            EXPECT_EQ(ci->akick[i].who, "<unknown>") << i;
            // The entry supplies no time of its own here, so the reader uses the current time,
            // which the variable set at the top of the test holds fixed.
            EXPECT_EQ(ci->akick[i].set, 1300000000) << i;
            EXPECT_EQ(ci->akick[i].lastused, 0) << i;
        }
        // #next can be found only if the reader consumed exactly the bytes of #chan, including the
        // reason whose mask is missing and the level list. One byte too many or too few would
        // shift everything behind it.
        EXPECT_TRUE(channel_find("#next"));
    }
}

TEST(MagickChan, FlagsAndSuspension) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    struct Case {
        std::uint32_t layout;
        std::uint32_t flags;
        std::int32_t result;
        bool suspended;
    };
    // The low eight bits pass unchanged in both layouts, 0x0100 turns into a suspension record and
    // 0x0200 is dropped. Only Wrecked has 0x0400, which moves down to 0x0200. With all bits set,
    // Magick therefore gives 0x00FF and Wrecked 0x00FF | 0x0200 = 0x02FF, both suspended.
    const Case cases[] = {
        {MAGICK_LAYOUT, 0x00FF, 0x00FF, false},
        {MAGICK_LAYOUT, 0x0100, 0, true},
        {MAGICK_LAYOUT, 0x0200, 0, false},
        {MAGICK_LAYOUT, 0x0400, 0, false},  // outside Magick's 10 bits
        {MAGICK_LAYOUT, 0xFFFFFFFF, 0x00FF, true},
        {WRECKED_LAYOUT, 0x00FF, 0x00FF, false},
        {WRECKED_LAYOUT, 0x0100, 0, true},
        {WRECKED_LAYOUT, 0x0200, 0, false},
        {WRECKED_LAYOUT, 0x0400, 0x0200, false},
        {WRECKED_LAYOUT, 0xFFFFFFFF, 0x02FF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "layout " << c.layout << " flags 0x" << std::hex << c.flags);
        MagickChannel ch = channel();
        ch.flags = c.flags;
        ASSERT_FALSE(load(with_channel(ch, c.layout)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, c.result);
        ASSERT_EQ(ci->suspendinfo.has_value(), c.suspended);
        if (!c.suspended) continue;
        // The suspension comes from a single bit that tells neither who set it, nor why or when.
        // The reader fills in a placeholder name, a reason naming the source program and the
        // current time, with 0 as the expiry.
        EXPECT_EQ(ci->suspendinfo->who, "<unknown>");
        EXPECT_EQ(ci->suspendinfo->reason, c.layout == MAGICK_LAYOUT
                                               ? "Unknown (imported from Magick IRC Services)"
                                               : "Unknown (imported from Wrecked IRC Services)");
        EXPECT_EQ(ci->suspendinfo->suspended, 1300000000);
        EXPECT_EQ(ci->suspendinfo->expires, 0);
    }
}

TEST(MagickChan, LevelListFollowsOnlyWhenMagickSaysSo) {
    // Magick writes the list only for channels that have one, and says so in
    // the word at offset 348; Wrecked writes it for every channel. Two
    // channels in one run: the second is read right behind the first's list.
    struct Case {
        std::uint32_t layout;
        std::optional<std::vector<std::uint16_t>> levels;
    };
    // For Magick a missing list and an empty one are different cases: the empty one is announced
    // and still has a count to be read.
    const Case cases[] = {
        {MAGICK_LAYOUT, std::nullopt},
        {MAGICK_LAYOUT, std::vector<std::uint16_t>{}},
        {MAGICK_LAYOUT, std::vector<std::uint16_t>{5, 10, 0xFFFF}},
        {WRECKED_LAYOUT, std::nullopt},
        {WRECKED_LAYOUT, std::vector<std::uint16_t>{5, 10, 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "layout " << c.layout << " levels " << (c.levels ? c.levels->size() : 99));
        MagickChannel first = channel();
        first.levels = c.levels;
        first.access = {{10, 1, "Helper"}};
        first.run = 3;
        // The founder and access entry differ from those of the first channel, so a reader that
        // repeats or mixes up the two records is caught by the checks on #second.
        MagickChannel second = channel("Helper");
        second.name = "#second";
        second.access = {{20, 1, "Owner"}};
        second.run = 3;
        MagickData d = with_channel(first, c.layout);
        d.channels.push_back(second);
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        ASSERT_TRUE(channel_find("#chan"));
        ChannelInfo* ci = channel_find("#second");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->founder, group_of("Helper"));
        ASSERT_EQ(ci->access.size(), 1u);
        EXPECT_EQ(ci->access[0].nickgroup, group_of("Owner"));
        EXPECT_FALSE(ci->levels);  // never kept
    }
}

TEST(MagickChan, MagickChannelWithoutLevelListHasNoTrailingBytes) {
    // Independent of the generator: the record, the description and the
    // empty lists, and then at once the end of the run.
    MagickChannel ch = channel();
    MagickData d = with_channel(ch, MAGICK_LAYOUT);
    d.channels[0].run = 0;
    std::string file = file_of(d, "chan.db");
    const std::size_t desc = 2 + std::string("A channel").size() + 1;
    // The description takes a two-byte length, nine letters and a NUL, 12 bytes in all, so the
    // file is 4 + 1 + 364 + 12 + 223 = 604 bytes long. A change to what the generator writes for
    // an empty channel has to be matched here.
    ASSERT_EQ(file.size(), 4 + 1 + 364 + desc + 223u);
    // The record begins at offset 5, which puts its word 348 at bytes 353 to 356 of the file. Four
    // zero bytes there mean that no level list follows.
    EXPECT_EQ(file.substr(4 + 1 + 348, 4), std::string(4, '\0'));
    d.layout = WRECKED_LAYOUT;
    EXPECT_EQ(file_of(d, "chan.db").size(), file.size() + 2);  // an empty list: its count
}

// A damaged count far larger than the file must end in the ordinary read error, in both layouts.
TEST(MagickChan, CountsBeyondTheFileAreReadErrors) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> access, akicks;
    };
    const Case cases[] = {
        {"access count of 2^32-1", 0xFFFFFFFF, std::nullopt},
        {"access count of 2^28", 0x10000000, std::nullopt},
        {"autokick count of 2^31", std::nullopt, 0x80000000},
    };
    for (const Case& c : cases) {
        for (std::uint32_t layout : both_layouts) {
            MagickChannel ch = channel();
            ch.akicks = {{false, "*!*@x", std::nullopt}};
            // These override only the count written to the file, while the entries themselves stay
            // as they are. A case that leaves one empty keeps the true count, so just one list is
            // damaged at a time.
            ch.access_count = c.access;
            ch.akick_count = c.akicks;
            EXPECT_EQ(load(with_channel(ch, layout)).fatal, "Read error on DIR/chan.db\n")
                << c.what;
        }
    }
}

}  // namespace
