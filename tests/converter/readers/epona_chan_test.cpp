// chan.db: founders and successors, access and autokick lists of the three
// versions, mode locks, flags, suspension, memos.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/store.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"

namespace {

using namespace epona_testing;

// Owner, Helper and a forbidden nickname, plus one channel founded by Owner.
EponaData with_channel(const EponaChannel& c) {
    // The group order matters: the status below is set on the last nickname added, so a group
    // inserted after "Banned" would be the one forbidden. OwnerAlt shares Owner's group, which the
    // access test relies on.
    EponaData d;
    add_group(d, "Owner", {"OwnerAlt"});
    add_group(d, "Helper");
    add_group(d, "Banned");
    d.nicks.back().status = 0x0002;
    d.channels.push_back(c);
    return d;
}

EponaChannel channel(const char* name = "#chan", const char* founder = "Owner") {
    EponaChannel c;
    c.name = name;
    // With a null founder the field keeps its default, so a test can set it itself.
    if (founder) c.founder = founder;
    return c;
}

using reader_testing::group_of;
using reader_testing::OwnerCase;
using reader_testing::owner_cases;

TEST(EponaChan, FounderAndSuccessorResolution) {
    for (const OwnerCase& c : owner_cases()) {
        SCOPED_TRACE(testing::Message() << c.founder.value_or("(null)") << " / " << c.successor.value_or("(null)"));
        // Built without a founder because each row supplies its own, possibly null.
        EponaChannel ch = channel("#chan", nullptr);
        ch.founder = c.founder;
        ch.successor = c.successor;
        ch.flags = c.flags;
        LoadResult r = load(with_channel(ch));
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.err);
        // Stored as "#chan" and looked up in capitals, so the lookup must ignore case.
        ChannelInfo* ci = channel_find("#CHAN");
        ASSERT_EQ(ci != nullptr, c.kept);
        // A channel that was dropped has no owners to compare.
        if (!ci) continue;
        // A row without a nickname expects group 0, which stands for nobody.
        EXPECT_EQ(ci->founder, c.founder_nick ? group_of(c.founder_nick) : 0u);
        EXPECT_EQ(ci->successor, c.successor_nick ? group_of(c.successor_nick) : 0u);
    }
}

TEST(EponaChan, AutokickLayoutsOfEachVersion) {
    // The first flag says whether the entry is in use, the second whether its text is a nickname
    // rather than a mask.
    EponaAkick by_mask{true, false, "*!*@bad.example", "spam", "Helper", 500};
    EponaAkick free_slot{false, false, std::nullopt, std::nullopt, std::nullopt, 0};
    EponaAkick by_nick{true, true, "bob", "go away", std::nullopt, 600};
    EponaAkick nick_without_name{true, true, std::nullopt, "lost", "Helper", 700};
    for (std::uint32_t version : {14u, 15u, 16u}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        EponaChannel ch = channel();
        ch.akicks = {by_mask, free_slot, by_nick, nick_without_name};
        // Comes after the lists in the record. It reads back correctly only if the reader consumed
        // the autokick entries of that version to the exact byte.
        ch.entry_message = "after the lists";
        EponaData d = with_channel(ch);
        d.chan_version = version;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        // Unused slots are kept as empty entries, so the indexes below match the order written.
        ASSERT_EQ(ci->akick.size(), 4u);
        EXPECT_EQ(ci->akick[0].mask, "*!*@bad.example");
        EXPECT_EQ(ci->akick[0].reason, "spam");
        EXPECT_EQ(ci->akick[0].who, "Helper");
        EXPECT_EQ(ci->akick[0].set, 500);
        EXPECT_FALSE(ci->akick[1].mask);
        // A nickname entry is turned into a mask that matches any user and host.
        EXPECT_EQ(ci->akick[2].mask, "bob!*@*");
        EXPECT_EQ(ci->akick[2].reason, "go away");
        // A null setter becomes an empty string, while a missing mask or reason stays without a
        // value.
        EXPECT_EQ(ci->akick[2].who, "");
        EXPECT_EQ(ci->akick[2].set, 600);
        EXPECT_FALSE(ci->akick[3].mask);  // no name: nothing else kept
        EXPECT_FALSE(ci->akick[3].reason);
        EXPECT_EQ(ci->akick[3].who, "");
        EXPECT_EQ(ci->akick[3].set, 0);
        for (const AutoKick& ak : ci->akick) EXPECT_EQ(ak.lastused, 0);
        EXPECT_EQ(ci->entry_message, "after the lists");
    }
}

TEST(EponaChan, AutokickBytesOfVersionFourteenAndSixteen) {
    // Version 14: an unused entry is one word, a used one two words before
    // its strings; from version 15 on both are one flags word.
    auto size_with = [](std::uint32_t version, const EponaAkick& ak) {
        EponaChannel ch = channel();
        // The channel is otherwise the same in each call, so a difference in size comes from this
        // one entry.
        ch.akicks = {ak};
        EponaData d = with_channel(ch);
        d.chan_version = version;
        return file_of(d, "chan.db").size();
    };
    EponaAkick unused{false, true, std::nullopt, std::nullopt, std::nullopt, 0};
    EponaAkick used{true, true, "x", std::nullopt, std::nullopt, 0};
    EXPECT_EQ(size_with(14, unused), size_with(16, unused));
    // The extra two bytes are the second 16-bit word that version 14 writes for a used entry.
    EXPECT_EQ(size_with(14, used), size_with(16, used) + 2);
    EXPECT_EQ(size_with(15, used), size_with(16, used));

}

TEST(EponaChan, VersionSixteenFlagsWordThreeNamesANickname) {
    // Patch the flags word of a mask entry by hand: 00 01 -> 00 03.
    EponaChannel ch = channel();
    ch.akicks = {{true, false, "bob", std::nullopt, std::nullopt, 0}};
    EponaData d = with_channel(ch);
    testing_support::TempDir dir;
    epona_write(dir.path().string(), d);
    std::string chan = testing_support::read_file(dir.path() / "chan.db");
    // The entry as stored: flags word 1, length 4, then "bob" and its NUL, 8 bytes in all. The
    // explicit size is needed because the literal begins with a NUL.
    const std::string entry("\0\1\0\4bob\0", 8);
    auto at = chan.find(entry);
    ASSERT_NE(at, std::string::npos);
    // at is the high byte of the flags word, so at + 1 is the low byte and the word goes from 1 to
    // 3. The text is untouched, and the flags alone turn "bob" into a nickname mask.
    chan[at + 1] = 3;
    dir.write("chan.db", chan);
    ASSERT_FALSE(load_dir(dir.path().string()).fatal);
    ASSERT_TRUE(channel_find("#chan"));
    EXPECT_EQ(channel_find("#chan")->akick.at(0).mask, "bob!*@*");
}

TEST(EponaChan, ChannelVersionsOutsideRangeAreRefused) {
    // The nearest versions on either side of the accepted 14 to 16.
    for (std::uint32_t v : {13u, 17u}) {
        EponaData d = with_channel(channel());
        d.chan_version = v;
        EXPECT_EQ(load(d).fatal, "Wrong version number on DIR/chan.db\n") << v;
    }
}

TEST(EponaChan, ModeLocks) {
    struct Case {
        std::uint32_t on, off;
        const char* mlock_on;
        const char* mlock_off;
    };
    // Not every bit has a letter. 0x0200 yields nothing in either direction, so the second row
    // gives just "c", and the 23 bits of 0x7FFFFF give 22 letters. Bits above those are dropped,
    // as the last row shows.
    const Case cases[] = {
        {0x8000 | 0x0800 | 0x0001, 0, "iOA", ""},
        {0x0200, 0x0400 | 0x0200, "", "c"},
        {0x0004 | 0x0020, 0x0001 | 0x0002, "nt", "im"},
        {0x7FFFFF, 0x10000 | 0x400000, "imnpstklRcOAHKLQSVfGCu", "Qu"},
        {0xFF800000, 0, "", ""},
    };
    for (const Case& c : cases) {
        EponaChannel ch = channel();
        ch.mlock_on = c.on;
        ch.mlock_off = c.off;
        // The parameters are the same in all rows and must be kept even where no mode letter is
        // locked on.
        ch.mlock_limit = 42;
        ch.mlock_key = "key";
        ch.mlock_flood = "flood";
        ch.mlock_link = "#link";
        ASSERT_FALSE(load(with_channel(ch)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->mlock_on, c.mlock_on) << std::hex << c.on;
        EXPECT_EQ(ci->mlock_off, c.mlock_off) << std::hex << c.off;
        EXPECT_EQ(ci->mlock_limit, 42);
        EXPECT_EQ(ci->mlock_key, "key");
        EXPECT_EQ(ci->mlock_flood, "flood");  // stored before the link channel
        EXPECT_EQ(ci->mlock_link, "#link");
    }
}

TEST(EponaChan, FlagsAndSuspension) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    struct Case {
        std::uint32_t in;
        std::int32_t flags;
        bool suspended;
    };
    // 0x0020, 0x0100 and everything from 0x1000 up are dropped from the flags: 0x0FFF without
    // 0x0120 is 0x0EDF. 0x10000 is not kept as a flag either but turns into a suspension record.
    const Case cases[] = {
        {0x0FFF, 0x0EDF, false},
        {0x10000, 0, true},
        {0xFFFFFFFF, 0x0EDF, true},
        {0x0020 | 0x0100 | 0x1000, 0, false},
    };
    for (const Case& c : cases) {
        EponaChannel ch = channel();
        ch.flags = c.in;
        ASSERT_FALSE(load(with_channel(ch)).fatal);
        ChannelInfo* ci = channel_find("#chan");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, c.flags) << std::hex << c.in;
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_EQ(ci->suspendinfo.has_value(), c.suspended) << std::hex << c.in;
        if (!c.suspended) continue;
        EXPECT_EQ(ci->suspendinfo->who, "<unknown>");
        EXPECT_EQ(ci->suspendinfo->reason, "Unknown, imported from Anope Services");
        // The time of the import, pinned by the CARRYOVER_NOW variable set at the top of the test.
        // The other suspension fields are fixed texts and an expiry of 0.
        EXPECT_EQ(ci->suspendinfo->suspended, 1300000000);
        EXPECT_EQ(ci->suspendinfo->expires, 0);
    }
    ::unsetenv("CARRYOVER_NOW");
}

TEST(EponaChan, AccessEntries) {
    EponaChannel ch = channel();
    // Each entry holds an in-use flag, a level and a nickname, then a time. The rows cover a known
    // nickname, a free slot, an unknown one, an alias, a null name and the highest level.
    ch.access = {
        {1, 10, "Helper", 99}, {0, 0, std::nullopt, 0}, {1, 5, "Ghost", 0},
        {1, -1, "OwnerAlt", 0}, {1, 3, std::nullopt, 0}, {1, 10000, "Helper", 0},
    };
    ASSERT_FALSE(load(with_channel(ch)).fatal);
    ChannelInfo* ci = channel_find("#chan");
    ASSERT_TRUE(ci);
    // Entries that resolve to nobody still take up a slot, so the positions stay those of the
    // file.
    ASSERT_EQ(ci->access.size(), 6u);
    EXPECT_EQ(ci->access[0].nickgroup, group_of("Helper"));
    // Levels are translated, not copied: 10 becomes ACCLEV_SOP, 5 ACCLEV_AOP, 10000 ACCLEV_FOUNDER
    // and -1 becomes -10.
    EXPECT_EQ(ci->access[0].level, ACCLEV_SOP);
    EXPECT_EQ(ci->access[1].nickgroup, 0u);
    EXPECT_EQ(ci->access[1].level, 0);
    EXPECT_EQ(ci->access[2].nickgroup, 0u);  // unknown: silently empty
    EXPECT_EQ(ci->access[2].level, ACCLEV_AOP);
    // OwnerAlt is an alias, so access goes to the group it shares with Owner.
    EXPECT_EQ(ci->access[3].nickgroup, group_of("Owner"));
    EXPECT_EQ(ci->access[3].level, -10);
    EXPECT_EQ(ci->access[4].nickgroup, 0u);
    EXPECT_EQ(ci->access[5].level, ACCLEV_FOUNDER);
}

TEST(EponaChan, TextFieldsMemosAndPassword) {
    EponaChannel ch = channel();
    // The explicit length keeps the NUL in the middle, which the checks below look for.
    ch.founderpass = std::string("ab\0cd", 5);
    ch.desc = std::nullopt;
    ch.url = "http://example.org/";
    ch.email = std::nullopt;
    ch.registered = 100;
    ch.last_used = 200;
    ch.last_topic = "topic";
    // Longer than the field can hold; 32 characters are expected back.
    ch.last_topic_setter = std::string(40, 't');
    ch.last_topic_time = 300;
    ch.levels = {1, 2, 3};
    ch.memos = {{1, 0x0001, 400, "Helper", "hi"}, {2, 0x0000, 500, "Owner", std::nullopt}};
    ch.memomax = 99;
    // No assertion looks at these two. They put filled lists, some with null strings, into the
    // record that the reader has to get through.
    ch.ttb = {1, 2};
    ch.badwords = {{1, "bad", 2}, {0, std::nullopt, 0}, {1, std::nullopt, 0}};
    ch.entry_message = std::nullopt;
    ch.name = std::string(70, 'c');  // a 64-byte field
    ch.name[0] = '#';
    LoadResult r = load(with_channel(ch));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    ASSERT_EQ(store().channels.size(), 1u);
    // Taken from the head of the list because the stored name has been cut and no longer equals
    // the one written.
    ChannelInfo* ci = store().channels.head();
    EXPECT_EQ(ci->name.size(), 64u);
    EXPECT_EQ(ci->founderpass[0], 'a');
    EXPECT_EQ(ci->founderpass[2], 0);
    EXPECT_EQ(ci->founderpass[3], 'c');  // copied byte for byte
    EXPECT_EQ(ci->founderpass[32], 0);
    // A null description becomes an empty string, whereas a null email below stays unset.
    EXPECT_EQ(ci->desc, "");
    EXPECT_EQ(ci->url, "http://example.org/");
    EXPECT_FALSE(ci->email);
    EXPECT_EQ(ci->time_registered, 100);
    EXPECT_EQ(ci->last_used, 200);
    EXPECT_EQ(ci->last_topic, "topic");
    EXPECT_EQ(ci->last_topic_setter, std::string(32, 't'));
    EXPECT_EQ(ci->last_topic_time, 300);
    // The three levels in the file are not carried over; the channel is left without a levels
    // table.
    EXPECT_FALSE(ci->levels);
    ASSERT_EQ(ci->memos.memos.size(), 2u);
    // The 99 in the file is ignored in favour of the default limit.
    EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
    EXPECT_EQ(ci->memos.memos[0].flags, 1);
    EXPECT_EQ(ci->memos.memos[1].number, 2u);
    EXPECT_FALSE(ci->entry_message);
}

TEST(EponaChan, RecordsInEveryRunAreRead) {
    EponaData d = with_channel(channel("#a"));
    // Low, middle and high run numbers, to show that the reader does not stop after the first run
    // that holds records.
    for (int run : {0, 17, 255}) {
        EponaChannel c = channel(("#run" + std::to_string(run)).c_str());
        c.run = run;
        d.channels.push_back(c);
    }
    ASSERT_FALSE(load(d).fatal);
    // "#a" from the fixture plus one channel for each of the three runs.
    EXPECT_EQ(store().channels.size(), 4u);
    EXPECT_TRUE(channel_find("#run255"));
}

}  // namespace
