// chan.db of both packages: founders and successors, the two layouts and
// their versions, access levels, autokicks, mode locks, flags and memos.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/store.hpp"
#include "tests/converter/readers/daylight_fixtures.hpp"

namespace {

using namespace daylight_testing;

// Owner (with the linked OwnerAlt), Helper and the forbidden Banned, plus
// one channel.
DaylightData with_channel(DaylightVariant v, const DaylightChannel& c) {
    // The nicknames written here are what the tests' founder, successor, access and autokick names
    // resolve against. Names outside this list, such as Zed, Nobody and Ghost, serve as unknown
    // nicknames.
    DaylightData d;
    d.variant = v;
    d.nicks = {main_nick("Owner"), linked_nick("OwnerAlt", "Owner"), main_nick("Helper"), main_nick("Banned")};
    // This status word is what makes a nickname forbidden. It is set through back(), so Banned has
    // to stay the last entry of the list.
    d.nicks.back().status = 0x0002;
    d.channels.push_back(c);
    return d;
}

// A null founder leaves the field as DaylightChannel initialises it. The check is needed because a
// string cannot be built from a null pointer.
DaylightChannel channel(const char* name = "#chan", const char* founder = "Owner") {
    DaylightChannel c;
    c.name = name;
    if (founder) c.founder = founder;
    return c;
}

using reader_testing::group_of;

// Loads one channel with a fixed clock; the channel, or none when dropped.
ChannelInfo* load_channel(DaylightVariant v, const DaylightChannel& c, LoadResult* result = nullptr) {
    // The fixed clock matters to the autokick test, which expects this value as the set time of
    // entries. It is removed again straight after the load.
    setenv("CARRYOVER_NOW", "1200000000", 1);
    LoadResult r = load(with_channel(v, c));
    unsetenv("CARRYOVER_NOW");
    // The message after << is evaluated only when the check fails, so the optional is not
    // dereferenced when it is empty.
    EXPECT_FALSE(r.fatal) << *r.fatal;
    if (result) *result = r;
    // The lookup uses the name as given to the generator, not as stored. A caller whose name is
    // too long for the file's field has to look up the shortened name itself.
    return channel_find(c.name);
}

TEST(DaylightChan, FounderAndSuccessor) {
    // Each row gives founder, successor, channel flags, whether the channel is kept, the nicknames
    // whose groups are expected, and the warnings. Flag 0x0080 decides the fate of a channel
    // without a usable founder: Zed with flags 0 drops it, Zed with 0x0080 keeps it with founder
    // 0. Founder and successor are compared by group, so OwnerAlt counts as the same as Owner.
    const reader_testing::OwnerCase cases[] = {
        {"Owner", "Helper", 0, true, "Owner", "Helper", ""},
        {"owner", std::nullopt, 0, true, "Owner", nullptr, ""},
        {"OwnerAlt", "Helper", 0, true, "Owner", "Helper", ""},
        {"Owner", "Owner", 0, true, "Owner", nullptr,
         "Warning: Successor Owner for channel #chan is the same as the founder, clearing\n"},
        {"Owner", "OwnerAlt", 0, true, "Owner", nullptr,
         "Warning: Successor OwnerAlt for channel #chan is the same as the founder, clearing\n"},
        {"Owner", "Nobody", 0, true, "Owner", nullptr, "Warning: Successor Nobody for channel #chan not found\n"},
        {"Owner", "Banned", 0, true, "Owner", nullptr,
         "Warning: Successor Banned for channel #chan is a forbidden nick\n"},
        {"Zed", "Helper", 0, false, nullptr, nullptr, "Warning: Founder Zed for channel #chan not found\n"},
        {"Banned", std::nullopt, 0, false, nullptr, nullptr,
         "Warning: Founder Banned for channel #chan is a forbidden nick\n"},
        {std::nullopt, std::nullopt, 0, false, nullptr, nullptr, ""},
        {"Zed", std::nullopt, 0x0080, true, nullptr, nullptr, "Warning: Founder Zed for channel #chan not found\n"},
        {std::nullopt, "Helper", 0x0080, true, nullptr, "Helper", ""},
    };
    for (const reader_testing::OwnerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.founder.value_or("(null)") << " / " << c.successor.value_or("(null)"));
        // The helper's default founder is left out because the row supplies its own, which may be
        // absent.
        DaylightChannel ch = channel("#chan", nullptr);
        ch.founder = c.founder;
        ch.successor = c.successor;
        ch.flags = c.flags;
        LoadResult r;
        ChannelInfo* ci = load_channel(DAYLIGHT, ch, &r);
        EXPECT_EQ(r.err, c.err);
        // Stops the test on a mismatch, so past this point a null channel means that the row
        // expected it to be dropped.
        ASSERT_EQ(ci != nullptr, c.kept);
        if (!ci) continue;
        // A null expected nickname stands for group 0, no owner, and must not reach group_of.
        EXPECT_EQ(ci->founder, c.founder_nick ? group_of(c.founder_nick) : 0u);
        EXPECT_EQ(ci->successor, c.successor_nick ? group_of(c.successor_nick) : 0u);
    }
}

TEST(DaylightChan, IrcsRecordHasNoSuccessor) {
    // The generator leaves the successor out of an IRCS 1.2 record: the
    // 16-byte password follows the founder directly.
    DaylightChannel c = channel();
    c.successor = "Helper";
    // Four bytes longer than the password field, so that the check below proves the cut at 16. The
    // description read after it shows that the reader is still in step with the record.
    c.founderpass = std::string(20, 'p');
    c.desc = "described";
    LoadResult r;
    ChannelInfo* ci = load_channel(IRCS, c, &r);
    ASSERT_TRUE(ci);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ci->successor, 0u);
    EXPECT_EQ(ci->founderpass.bytes(), std::string(16, 'p'));
    EXPECT_EQ(ci->desc, "described");
}

TEST(DaylightChan, VersionWordsPerVariant) {
    struct Case {
        DaylightVariant variant;
        std::uint32_t version;
        bool accepted;
    };
    // The rows test the neighbours of the accepted versions as well: DAYLIGHT takes 8 and 9, IRCS
    // takes 8 but not 9. The accepted ones must all read the same record layout.
    const Case cases[] = {
        {DAYLIGHT, 7, false}, {DAYLIGHT, 8, true}, {DAYLIGHT, 9, true}, {DAYLIGHT, 10, false},
        {IRCS, 7, false},     {IRCS, 8, true},     {IRCS, 9, false},
    };
    for (const Case& c : cases) {
        DaylightChannel ch = channel();
        ch.desc = "same layout";
        ch.entry_message = "hello";
        // This calls load directly instead of load_channel, because the version word has to be
        // changed first and a fatal error is an expected result here.
        DaylightData d = with_channel(c.variant, ch);
        d.chan_version = c.version;
        LoadResult r = load(d);
        SCOPED_TRACE(testing::Message() << variant_name(c.variant) << " " << c.version);
        if (!c.accepted) {
            EXPECT_EQ(r.fatal, "Wrong version number on DIR/chan.db\n");
            continue;
        }
        ASSERT_FALSE(r.fatal) << *r.fatal;
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->desc, "same layout");
        EXPECT_EQ(ci->entry_message, "hello");
    }
}

TEST(DaylightChan, NameFieldWidthPerVariant) {
    struct Case {
        DaylightVariant variant;
        std::string name;
        std::string stored;
    };
    // 221 characters, more than either variant keeps: DAYLIGHT stores the first 64 and IRCS the
    // first 204. The 101-character name in between fits IRCS whole, which a 64-byte field would
    // cut.
    const std::string long_name = "#" + std::string(220, 'c');
    const Case cases[] = {
        {DAYLIGHT, "#" + std::string(63, 'd'), "#" + std::string(63, 'd')},  // fills the field: no NUL
        {DAYLIGHT, long_name, long_name.substr(0, 64)},
        {IRCS, "#" + std::string(100, 'i'), "#" + std::string(100, 'i')},
        {IRCS, long_name, long_name.substr(0, 204)},
    };
    for (const Case& c : cases) {
        DaylightChannel ch = channel(c.name.c_str());
        // A field read after the name. It comes back intact only if the reader consumed exactly
        // the variant's name width.
        ch.desc = "after the name";
        ChannelInfo* ci = load_channel(c.variant, ch);
        // Looks the channel up again by its stored name, since load_channel searched for the full
        // one.
        ASSERT_TRUE(ci = channel_find(c.stored)) << variant_name(c.variant) << " " << c.name.size();
        EXPECT_EQ(ci->name.str(), c.stored);
        EXPECT_EQ(ci->desc, "after the name");
    }
}

TEST(DaylightChan, TextFieldsPasswordTimesAndMemos) {
    for (DaylightVariant v : both_variants) {
        SCOPED_TRACE(variant_name(v));
        DaylightChannel c = channel();
        // The explicit length keeps the NUL and the two bytes behind it; without it the string
        // would end at "pa". The comparison through bytes() then shows that the password is not
        // cut at a NUL.
        c.founderpass = std::string("pa\0ss", 5);
        c.desc = std::nullopt;
        c.url = "http://chan.example.org/";
        c.email = "ops@example.org";
        c.registered = 100;
        c.last_used = 200;
        c.last_topic = "the topic";
        // Longer than the setter field, of which 32 characters are expected back.
        c.last_topic_setter = std::string(40, 't');
        c.last_topic_time = 300;
        // Levels and the memo limit below are given distinct values to show that they are not
        // taken over: levels stay unset and memomax becomes MEMOMAX_DEFAULT.
        c.levels = {1, 2, 3};
        c.mlock_limit = 42;
        c.mlock_key = "key";
        c.memos = {{5, 0x0003, 400, "Helper", "memo"}, {6, 0xFFFF, 500, "Owner", std::nullopt}};
        c.memomax = 20;
        c.entry_message = "welcome";
        ChannelInfo* ci = load_channel(v, c);
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->founderpass.bytes(), std::string("pa\0ss", 5));
        // An absent description turns into an empty string, whereas an absent memo text, checked
        // further down, stays unset.
        EXPECT_EQ(ci->desc, "");
        EXPECT_EQ(ci->url, "http://chan.example.org/");
        EXPECT_EQ(ci->email, "ops@example.org");
        EXPECT_EQ(ci->time_registered, 100);
        EXPECT_EQ(ci->last_used, 200);
        EXPECT_EQ(ci->last_topic, "the topic");
        EXPECT_EQ(ci->last_topic_setter, std::string(32, 't'));
        EXPECT_EQ(ci->last_topic_time, 300);
        EXPECT_FALSE(ci->levels);
        EXPECT_EQ(ci->mlock_limit, 42);
        EXPECT_EQ(ci->mlock_key, "key");
        EXPECT_FALSE(ci->mlock_link);
        EXPECT_FALSE(ci->mlock_flood);
        EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
        ASSERT_EQ(ci->memos.memos.size(), 2u);
        EXPECT_EQ(ci->memos.memos[0].number, 5u);
        EXPECT_EQ(ci->memos.memos[0].flags, 3);  // every bit is kept
        EXPECT_EQ(ci->memos.memos[0].time, 400);
        EXPECT_EQ(ci->memos.memos[0].sender, "Helper");
        EXPECT_EQ(ci->memos.memos[0].text, "memo");
        // The flag word is taken as a signed 16-bit number: 0xFFFF is 65535 - 65536 = -1.
        EXPECT_EQ(ci->memos.memos[1].flags, -1);
        EXPECT_FALSE(ci->memos.memos[1].text);
        EXPECT_EQ(ci->entry_message, "welcome");
        EXPECT_FALSE(ci->suspendinfo);
    }
}

TEST(DaylightChan, ChannelFlags) {
    // The mask that results is 0x06FF: bits 0 to 7, 9 and 10 survive. The single-bit rows show
    // that bit 8 (0x0100) and bit 11 (0x0800) are dropped.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0xFFFFFFFF, 0x06FF}, {0x0100, 0}, {0x0800, 0}, {0x0200 | 0x0400, 0x0600}, {0x00FF, 0x00FF},
    };
    for (auto [in, out] : cases) {
        DaylightChannel c = channel();
        c.flags = in;
        ChannelInfo* ci = load_channel(DAYLIGHT, c);
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, out) << std::hex << in;
    }
}

TEST(DaylightChan, AccessSlotsAndDaylightLevels) {
    DaylightChannel c = channel();
    DaylightAccess unused;
    unused.in_use = 0;
    // One slot for each way an entry can resolve: a main nickname, an unused slot, a linked
    // nickname, an unknown one, a missing one and a forbidden one.
    c.access = {{1, 5, "Helper"}, unused, {1, -2, "OwnerAlt"}, {1, 2000, "Ghost"}, {1, 7, std::nullopt},
                {1, 3, "Banned"}};
    ChannelInfo* ci = load_channel(DAYLIGHT, c);
    ASSERT_TRUE(ci);
    // Unused and unresolved slots keep their place as entries with group 0, so the indexes below
    // match those of the file.
    ASSERT_EQ(ci->access.size(), 6u);
    EXPECT_EQ(ci->access[0].nickgroup, group_of("Helper"));
    EXPECT_EQ(ci->access[0].level, 5);  // as read, not converted
    EXPECT_EQ(ci->access[1].nickgroup, 0u);
    EXPECT_EQ(ci->access[1].level, 0);
    EXPECT_EQ(ci->access[2].nickgroup, group_of("Owner"));
    EXPECT_EQ(ci->access[2].level, -2);
    EXPECT_EQ(ci->access[3].nickgroup, 0u);  // unknown: the level stays all the same
    EXPECT_EQ(ci->access[3].level, 2000);
    EXPECT_EQ(ci->access[4].nickgroup, 0u);
    EXPECT_EQ(ci->access[4].level, 7);
    EXPECT_EQ(ci->access[5].nickgroup, 0u);  // a forbidden nickname has no group
    EXPECT_EQ(ci->access[5].level, 3);
}

TEST(DaylightChan, IrcsAccessLevelsAreConverted) {
    // Up to 6 as read, 7 to 9 plus 3, above 9 as 15, then onto the document's scale.
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {-32768, -2138}, {-3, -30}, {0, 0}, {5, 50}, {6, 60}, {7, 100}, {8, 110},
        {9, 120}, {10, 150}, {12, 150}, {32767, 150},
    };
    DaylightChannel c = channel();
    // All entries name the same nickname. The size check below therefore also shows that
    // duplicates are neither merged nor dropped.
    for (auto [in, out] : cases) c.access.push_back({1, in, "Helper"});
    ChannelInfo* ci = load_channel(IRCS, c);
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->access.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ci->access[i].level, cases[i].second) << cases[i].first;
        EXPECT_EQ(ci->access[i].nickgroup, group_of("Helper"));
    }
}

TEST(DaylightChan, Autokicks) {
    DaylightChannel c = channel();
    DaylightAkick unused;
    unused.in_use = 0;
    // The second value tells a nickname from a mask, and any nonzero word counts, as 0x8000 shows:
    // "Nick" becomes "Nick!*@*". The last entry is in use but has no target.
    c.akicks = {{1, 0, "*!*@spam.example.com", "Spam"}, {1, 1, "troll", "Go away"}, unused,
                {1, 0x8000, "Nick", std::nullopt}, {1, 0, std::nullopt, "no target"}};
    ChannelInfo* ci = load_channel(DAYLIGHT, c);
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->akick.size(), 5u);
    EXPECT_EQ(ci->akick[0].mask, "*!*@spam.example.com");
    EXPECT_EQ(ci->akick[0].reason, "Spam");
    EXPECT_EQ(ci->akick[0].who, "<unknown>");
    EXPECT_EQ(ci->akick[0].set, 1200000000);
    EXPECT_EQ(ci->akick[0].lastused, 0);
    EXPECT_EQ(ci->akick[1].mask, "troll!*@*");
    EXPECT_EQ(ci->akick[1].reason, "Go away");
    EXPECT_EQ(ci->akick[1].who, "<unknown>");
    EXPECT_EQ(ci->akick[3].mask, "Nick!*@*");
    EXPECT_FALSE(ci->akick[3].reason);
    // The entry without a target ends up as blank as the unused one: its reason is discarded and
    // its set time is 0 rather than the clock's.
    for (std::size_t i : {2u, 4u}) {
        EXPECT_FALSE(ci->akick[i].mask) << i;
        EXPECT_FALSE(ci->akick[i].reason) << i;
        EXPECT_EQ(ci->akick[i].who, "") << i;
        EXPECT_EQ(ci->akick[i].set, 0) << i;
    }
}

TEST(DaylightChan, ModeLocks) {
    struct Case {
        DaylightVariant variant;
        std::uint32_t modes;
        const char* letters;
    };
    // Bit n selects a letter from the variant's table. DAYLIGHT has 22 letters on bits 0 to 22, as
    // bit 9 has none: bits 0, 9 and 10 give "iK". IRCS has letters on bits 0 to 7, so bit 8 adds
    // nothing to "im".
    const Case cases[] = {
        {DAYLIGHT, 0, ""},
        {DAYLIGHT, (1u << 0) | (1u << 9) | (1u << 10), "iK"},
        {DAYLIGHT, 0xFFFFFFFF, "imnpstklRKVQcOASHCuNfz"},
        {DAYLIGHT, 0xFF800200, ""},  // bit 9 and the bits beyond the table
        {DAYLIGHT, 1u << 22, "z"},
        {IRCS, (1u << 0) | (1u << 1) | (1u << 8), "im"},
        {IRCS, 0xFFFF, "imnpstkl"},
        {IRCS, 0xFF00, ""},
    };
    for (const Case& c : cases) {
        DaylightChannel ch = channel();
        ch.mlock_on = c.modes;
        ch.mlock_off = c.modes;
        ch.mlock_limit = 9;
        ChannelInfo* ci = load_channel(c.variant, ch);
        ASSERT_TRUE(ci);
        SCOPED_TRACE(testing::Message() << variant_name(c.variant) << std::hex << " " << c.modes);
        EXPECT_EQ(ci->mlock_on, c.letters);
        EXPECT_EQ(ci->mlock_off, c.letters);
        EXPECT_EQ(ci->mlock_limit, 9);  // the words have the variant's width
    }
}

TEST(DaylightChan, NegativeCountsReadNoEntries) {
    for (DaylightVariant v : both_variants) {
        // As signed 16-bit numbers these are -32768 and -1. Taken as unsigned they would ask for
        // 32768 or 65535 entries that the file does not hold.
        for (std::uint16_t count : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
            DaylightChannel c = channel();
            c.access_count = count;
            c.akick_count = count;
            c.memo_count = count;
            // Shows that the reader goes on at the right position after the three lists it took no
            // entries from.
            c.entry_message = "still read";
            ChannelInfo* ci = load_channel(v, c);
            ASSERT_TRUE(ci) << variant_name(v) << " " << count;
            EXPECT_TRUE(ci->access.empty());
            EXPECT_TRUE(ci->akick.empty());
            EXPECT_TRUE(ci->memos.memos.empty());
            EXPECT_EQ(ci->entry_message, "still read");
        }
    }
}

TEST(DaylightChan, LevelWordsAreSkipped) {
    std::string plain = file_of(with_channel(DAYLIGHT, channel()), "chan.db");
    DaylightChannel c = channel();
    c.levels = std::vector<std::uint16_t>(20, 0xFFFF);
    c.entry_message = "after the levels";
    std::string with_levels = file_of(with_channel(DAYLIGHT, c), "chan.db");
    // Makes sure that the words really are in the file, since otherwise skipping them would prove
    // nothing: 20 words of 2 bytes are 40, and the message adds 16 characters and one more byte,
    // 57 in all.
    ASSERT_EQ(with_levels.size(), plain.size() + 40 + std::string("after the levels").size() + 1);
    ChannelInfo* ci = load_channel(DAYLIGHT, c);
    ASSERT_TRUE(ci);
    EXPECT_FALSE(ci->levels);
    EXPECT_EQ(ci->entry_message, "after the levels");
}

TEST(DaylightChan, RunStructureErrors) {
    DaylightData d = with_channel(IRCS, channel());
    std::string good = file_of(d, "chan.db");
    std::string bad_byte = good;
    bad_byte[good.size() - 1] = 3;  // the last run's end
    // Finds the byte that opens the record, starting behind the four-byte version word.
    std::size_t record = good.find('\1', 4);
    // Without this stop, adding 20 to npos would wrap round to 19 and cut the file at an unrelated
    // place.
    ASSERT_NE(record, std::string::npos);
    // A wrong or missing end byte is reported as corruption, while a file that breaks off inside a
    // record is a read error. The last row keeps the opening byte and 19 bytes after it.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {good, std::nullopt},
        {bad_byte, "DIR/chan.db is corrupt, aborting.\n"},
        {good.substr(0, good.size() - 1), "DIR/chan.db is corrupt, aborting.\n"},
        {good.substr(0, record + 20), "Read error on DIR/chan.db\n"},
    };
    for (const auto& [content, fatal] : cases) {
        // Both sides are optional, so the intact file passes only when no fatal error was raised
        // at all.
        EXPECT_EQ(load_with(d, "chan.db", content).fatal, fatal) << content.size();
    }
}

}  // namespace
