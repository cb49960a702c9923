// chan.db: the header and versions 7 to 10, runs and counts per version,
// the record layout, owners, access and autokick entries, flags, mode locks,
// memos and the password method.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/store.hpp"
#include "tests/converter/readers/ptlink_fixtures.hpp"

namespace {

using namespace ptlink_testing;

// Owner and Other with groups of their own, Alias in Owner's group, and the
// forbidden Banned; channels without a run of their own all go into run 1,
// in the order given.
PtlinkData with_channels(std::vector<PtlinkChannel> channels, std::uint16_t version = 10) {
    PtlinkNick banned = nick("Banned");
    banned.status = 0x0002;
    PtlinkData d = nicks_only({nick("Owner"), nick("Other"), linked("Alias", "Owner"), banned});
    d.chan_version = version;
    d.channels = std::move(channels);
    // An explicit run is kept, run 0 included, because value_or replaces just a missing one.
    // Channels a test appends to the returned data later do not pass through here and keep their
    // run unset.
    for (PtlinkChannel& c : d.channels) c.run = c.run.value_or(1);
    return d;
}

// The default founder is one of the nicknames that with_channels defines, so a channel made from
// its name alone is founded and survives loading. Pass std::nullopt for a null founder, which is a
// different case from a name that is not registered.
PtlinkChannel channel(const std::string& name, Text founder = "Owner") {
    PtlinkChannel c;
    c.name = name;
    c.founder = std::move(founder);
    return c;
}

// A record that sets every field the reader keeps, and the ones it skips.
PtlinkChannel full_channel() {
    PtlinkChannel c = channel("#full");
    // Fields the reader skips get non-zero patterns such as this one, so that a read at the wrong
    // offset gives a visibly wrong value instead of a zero that might pass.
    c.leading = 0xCAFEF00D;
    c.successor = "Other";
    c.unused_short1 = 0xAAAA;
    c.unused_word1 = 0xBBBBBBBB;
    // The length 5 is needed because the first byte is NUL, where a plain C string would end. With
    // the 27 letters the password is 5 + 27 = 32 bytes, and it shows that a password is handled as
    // raw bytes, not as text.
    c.founderpass = std::string("\x00pass", 5) + std::string(27, 'q');
    c.desc = "Description";
    c.url = "http://full.example/";
    c.email = "full@example";
    c.registered = 100;
    c.last_used = 200;
    c.last_topic = "Topic";
    // Longer than what is kept: 40 letters go in and expect_full_channel wants the first 32 back.
    c.last_topic_setter = std::string(40, 't');
    c.last_topic_time = 300;
    // The first two bits are kept and make the expected 0x0801. 0x1000 is dropped from the result,
    // but it announces the extra word set on the next line.
    c.flags = 0x0001 | 0x0800 | 0x1000;
    c.unused_word2 = 0xCCCCCCCC;
    c.levels = {1, 2, 3};
    c.access = {{1, 10, "Other", "added"}};
    c.akicks = {{1, "*!*@bad", "Bad", "Owner", 400}};
    // Bits 0x0001 and 0x0004 come back as the letters "in", and 0x0002 in the other word as "m".
    // No bit is shared, so swapped words would be noticed.
    c.mlock_on = 0x0001 | 0x0004;
    c.mlock_off = 0x0002;
    c.mlock_limit = 25;
    c.mlock_key = "key";
    c.memos = {{3, 0x0001, 500, "Other", "channel memo"}};
    c.memomax = 77;
    c.entry_message = "Hello";
    return c;
}

// Checks the store against full_channel and has to be changed together with it. A failed ASSERT
// here leaves this function but not the calling test, which goes on with its own checks.
void expect_full_channel() {
    ChannelInfo* ci = channel_find("#full");
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->founder, nick_find("Owner")->nickgroup);
    EXPECT_EQ(ci->successor, nick_find("Other")->nickgroup);
    EXPECT_EQ(pass_bytes(ci->founderpass), std::string("\x00pass", 5) + std::string(27, 'q'));
    EXPECT_EQ(ci->desc, "Description");
    EXPECT_EQ(ci->url, "http://full.example/");
    EXPECT_EQ(ci->email, "full@example");
    EXPECT_EQ(ci->time_registered, 100);
    EXPECT_EQ(ci->last_used, 200);
    EXPECT_EQ(ci->last_topic, "Topic");
    EXPECT_EQ(ci->last_topic_setter, std::string(32, 't'));
    EXPECT_EQ(ci->last_topic_time, 300);
    EXPECT_EQ(ci->flags, 0x0801);
    // The record does hold levels (1, 2, 3), but they are read past and the channel is left
    // without a table of its own.
    EXPECT_FALSE(ci->levels);
    ASSERT_EQ(ci->access.size(), 1u);
    EXPECT_EQ(ci->access[0].nickgroup, nick_find("Other")->nickgroup);
    // Access levels are translated to another scale, so the expected value goes through
    // level_convert instead of being the 10 of the record.
    EXPECT_EQ(ci->access[0].level, level_convert(10));
    ASSERT_EQ(ci->akick.size(), 1u);
    EXPECT_EQ(ci->akick[0].mask, "*!*@bad");
    EXPECT_EQ(ci->akick[0].lastused, 400);
    EXPECT_EQ(ci->mlock_on, "in");
    EXPECT_EQ(ci->mlock_off, "m");
    EXPECT_EQ(ci->mlock_limit, 25);
    EXPECT_EQ(ci->mlock_key, "key");
    EXPECT_FALSE(ci->mlock_link);
    EXPECT_FALSE(ci->mlock_flood);
    // The 77 of the record is not taken over; the default limit replaces it.
    EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
    ASSERT_EQ(ci->memos.memos.size(), 1u);
    EXPECT_EQ(ci->memos.memos[0].number, 3u);
    EXPECT_EQ(ci->memos.memos[0].flags, 1);
    EXPECT_EQ(ci->memos.memos[0].text, "channel memo");
    EXPECT_EQ(ci->entry_message, "Hello");
}

TEST(PtlinkChan, HeaderAndVersionBounds) {
    const std::string wrong = "Wrong version number on DIR/chan.db\n";
    struct Case {
        std::uint16_t version;
        bool accepted;
    };
    // The accepted versions are tested together with their neighbours on both sides, 6 and 11.
    for (Case c : {Case{6, false}, Case{7, true}, Case{8, true}, Case{9, true}, Case{10, true}, Case{11, false}}) {
        // The file is built by hand because it must also exist for versions that are refused. It
        // starts with the byte 0xFF and a 16-bit version.
        std::string body = Bytes().u8(0xFF).u16(c.version).s;
        // From version 9 on a 32-bit channel count follows the version. Zero matches the empty
        // file, so no count warning is due.
        if (c.version >= 9) body += Bytes().u32(0).s;
        // Each zero byte ends one run, so this is a complete set of runs without any record.
        body += std::string(c.version >= 9 ? 65535 : 256, '\0');
        LoadResult r = load_with(with_channels({}), "chan.db", body);
        EXPECT_EQ(r.fatal, c.accepted ? std::nullopt : std::optional<std::string>(wrong)) << c.version;
    }
    std::string fe = file_of(with_channels({}), "chan.db");
    // The version behind this byte is still valid, so the error comes from the first byte alone.
    // An empty file gives the same message, not a read error.
    fe[0] = '\xFE';
    EXPECT_EQ(load_with(with_channels({}), "chan.db", fe).fatal, wrong);
    EXPECT_EQ(load_with(with_channels({}), "chan.db", "").fatal, wrong);
}

// Versions 7 and 8 hold 256 runs, 9 and 10 hold 65535: a file of either kind
// read with the other count is corrupt or has unread bytes left.
TEST(PtlinkChan, RunsPerVersion) {
    struct Case {
        std::uint16_t version;
        std::size_t size;  // of an empty file
    };
    for (Case c : {Case{7, 3 + 256}, Case{8, 3 + 256}, Case{9, 3 + 4 + 65535}, Case{10, 3 + 4 + 65535}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        PtlinkData d = with_channels({}, c.version);
        std::string empty = file_of(d, "chan.db");
        ASSERT_EQ(empty.size(), c.size);
        EXPECT_FALSE(load_with(d, "chan.db", empty).fatal);
        // Without its last byte the file lacks the end of its last run. That is reported as
        // corrupt, while a cut inside a record or the count is a read error, as RecordErrors
        // shows.
        EXPECT_EQ(load_with(d, "chan.db", empty.substr(0, c.size - 1)).fatal, "DIR/chan.db is corrupt, aborting.\n");
        // A record in the last run is read.
        PtlinkChannel last = channel("#last");
        // Runs are numbered from 0, so the last of 256 is 255 and the last of 65535 is 65534. A
        // reader that stops one run early would miss this channel.
        last.run = c.version >= 9 ? 65534 : 255;
        LoadResult r = load(with_channels({last}, c.version));
        // The message is evaluated only when the assertion fails, that is when fatal holds a
        // value, so the dereference is valid.
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_TRUE(channel_find("#last"));
    }
    // A version 8 header over the runs of version 9 leaves most of them unread
    // but loads; a version 9 header over 256 runs is corrupt.
    std::string v9 = file_of(with_channels({}, 9), "chan.db");
    std::string v8 = file_of(with_channels({}, 8), "chan.db");
    // The 7 bytes dropped are the first byte, the 16-bit version and the 32-bit count (1 + 2 + 4).
    // What remains is 65535 run ends, of which version 8 takes 256.
    std::string v9_as_8 = Bytes().u8(0xFF).u16(8).s + v9.substr(7);
    EXPECT_FALSE(load_with(with_channels({}), "chan.db", v9_as_8).fatal);
    // Here 3 bytes are dropped, as version 8 has no count, and a zero count is put in. The data
    // then ends after run 256 while the reader expects a 257th.
    std::string v8_as_9 = Bytes().u8(0xFF).u16(9).u32(0).s + v8.substr(3);
    EXPECT_EQ(load_with(with_channels({}), "chan.db", v8_as_9).fatal, "DIR/chan.db is corrupt, aborting.\n");
}

TEST(PtlinkChan, EveryVersionReadsItsLayout) {
    for (std::uint16_t version = 7; version <= 10; ++version) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // This channel follows #full in the same run. If any field of #full were read with the
        // wrong size, this record would start at the wrong place and its entry message would not
        // match.
        PtlinkChannel second = channel("#second");
        second.entry_message = "after";
        second.run = 3;
        PtlinkChannel full = full_channel();
        full.run = 3;
        LoadResult r = load(with_channels({full, second}, version));
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        expect_full_channel();
        ASSERT_TRUE(channel_find("#second"));
        EXPECT_EQ(channel_find("#second")->entry_message, "after");
    }
}

TEST(PtlinkChan, LockedModeWordsAreSixteenBitsOnVersionSeven) {
    PtlinkChannel c = channel("#modes");
    c.mlock_on = 0x2000 | 0x1000 | 0x0001;
    // The top bit of a 16-bit word, which has no letter, so the expected result is an empty
    // string.
    c.mlock_off = 0x8000;
    c.mlock_limit = 9;
    for (std::uint16_t version : {7, 8}) {
        std::string file = file_of(with_channels({c}, version), "chan.db");
        // Both versions have 256 runs and no count, so the sizes differ just by the two mode
        // words: 2 bytes less for each, 4 in all.
        EXPECT_EQ(file.size(), file_of(with_channels({c}, 8), "chan.db").size() - (version == 7 ? 4 : 0));
        ASSERT_FALSE(load(with_channels({c}, version)).fatal);
        ChannelInfo* ci = channel_find("#modes");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->mlock_on, "iOA") << version;
        EXPECT_EQ(ci->mlock_off, "") << version;
        EXPECT_EQ(ci->mlock_limit, 9) << version;
    }
}

TEST(PtlinkChan, ModeLetters) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x2000 | 0x1000 | 0x0001, "iOA"},
        {0x8000, ""},
        {0, ""},
        {0x0100 | 0x0800 | 0x4000, ""},
        {0xFFFF, "imnpstklRcOA"},
        {0xFFFF0000, ""},
        {0x0400 | 0x0200 | 0x0080 | 0x0040, "klRc"},
    };
    for (auto [bits, letters] : cases) {
        PtlinkChannel c = channel("#m");
        // The same bits go into both words, which shows that both use one table of letters and
        // that a mode locked on and off at once is kept in both.
        c.mlock_on = bits;
        c.mlock_off = bits;
        ASSERT_FALSE(load(with_channels({c})).fatal);
        ChannelInfo* ci = channel_find("#m");
        EXPECT_EQ(ci->mlock_on, letters) << std::hex << bits;
        EXPECT_EQ(ci->mlock_off, letters) << std::hex << bits;
    }
}

TEST(PtlinkChan, FlagsAndTheWordTheyAnnounce) {
    // The kept bits are 0x003F and 0x0E80, which together give the 0x0EBF of the last case.
    // 0x0040, 0x0100, 0x1000 and the upper half of the word are dropped.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020, 0x003F},
        {0x0080 | 0x0200 | 0x0400 | 0x0800, 0x0E80},
        {0x0040 | 0x0100, 0},
        {0x1000, 0},  // only announces the extra word
        {0xFFFFFFFF, 0x0EBF},
    };
    for (auto [in, out] : cases) {
        PtlinkChannel c = channel("#f");
        c.flags = in;
        c.unused_word2 = 0xFFFFFFFF;
        // Shows that the extra word was skipped when announced and not looked for otherwise; a
        // mistake either way moves the following data by 4 bytes.
        c.entry_message = "aligned";
        ASSERT_FALSE(load(with_channels({c})).fatal) << std::hex << in;
        ChannelInfo* ci = channel_find("#f");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, out) << std::hex << in;
        EXPECT_EQ(ci->entry_message, "aligned") << std::hex << in;
        EXPECT_FALSE(ci->suspendinfo);
    }
}

TEST(PtlinkChan, FounderAndSuccessor) {
    struct Case {
        Text founder;
        Text successor;
        const char* founder_is;    // nickname whose group is the founder; none: 0
        const char* successor_is;  // likewise
        std::string err;
    };
    // Names are looked up without regard to case, and groups are compared rather than names: Alias
    // resolves to Owner's group and so counts as the founder. A null name is accepted silently,
    // while an unknown or forbidden one gives a warning and group 0.
    const Case cases[] = {
        {"Owner", "Other", "Owner", "Other", ""},
        {"owner", std::nullopt, "Owner", nullptr, ""},
        {"Owner", "Nobody", "Owner", nullptr, "Warning: Successor Nobody for channel #c not found\n"},
        {"Owner", "Banned", "Owner", nullptr, "Warning: Successor Banned for channel #c is a forbidden nick\n"},
        {"Owner", "Alias", "Owner", nullptr,
         "Warning: Successor Alias for channel #c is the same as the founder, clearing\n"},
        {"Nobody", "Other", nullptr, "Other", "Warning: Founder Nobody for channel #c not found\n"},
        {"Banned", "Other", nullptr, "Other", "Warning: Founder Banned for channel #c is a forbidden nick\n"},
        {std::nullopt, "Other", nullptr, "Other", ""},
    };
    for (const Case& c : cases) {
        PtlinkChannel ch = channel("#c", c.founder);
        ch.successor = c.successor;
        ch.flags = 0x0080;  // forbidden: kept whatever the founder
        LoadResult r = load(with_channels({ch}));
        std::string what = c.founder.value_or("(null)") + " / " + c.successor.value_or("(null)");
        ASSERT_FALSE(r.fatal) << what;
        EXPECT_EQ(r.err, c.err) << what;
        ChannelInfo* ci = channel_find("#c");
        ASSERT_TRUE(ci) << what;
        EXPECT_EQ(ci->founder, c.founder_is ? nick_find(c.founder_is)->nickgroup : 0u) << what;
        EXPECT_EQ(ci->successor, c.successor_is ? nick_find(c.successor_is)->nickgroup : 0u) << what;
    }
}

TEST(PtlinkChan, KeptWhenForbiddenOrFounded) {
    std::vector<PtlinkChannel> channels = {channel("#founded"), channel("#orphan", "Nobody"),
                                           channel("#nobody", std::nullopt), channel("#banned", "Nobody")};
    // #banned has the same unknown founder as #orphan, so this flag alone decides that one stays
    // and the other goes. Both still get the warning.
    channels[3].flags = 0x0080;
    LoadResult r = load(with_channels(channels));
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.err,
              "Warning: Founder Nobody for channel #orphan not found\n"
              "Warning: Founder Nobody for channel #banned not found\n");
    EXPECT_TRUE(channel_find("#founded"));
    EXPECT_FALSE(channel_find("#orphan"));
    EXPECT_FALSE(channel_find("#nobody"));
    EXPECT_TRUE(channel_find("#banned"));
    EXPECT_EQ(store().channels.size(), 2u);
}

TEST(PtlinkChan, AccessEntries) {
    PtlinkChannel c = channel("#acc");
    PtlinkAccess unused;
    unused.in_use = 0;
    // The entries cover levels outside the usual range, null and unknown names, a linked nickname
    // in other case, and an in_use of 7, which counts as used just like 1.
    c.access = {{1, 5, "Other", "x"}, unused, {1, -1, "Nobody", std::nullopt}, {1, 300, std::nullopt, "y"},
                {1, 10, "ALIAS", std::nullopt}, {7, 1, "Other", std::nullopt}};
    c.entry_message = "after the list";
    ASSERT_FALSE(load(with_channels({c})).fatal);
    ChannelInfo* ci = channel_find("#acc");
    ASSERT_TRUE(ci);
    // Empty and unresolved entries keep their place, so positions in the list match those in the
    // file.
    ASSERT_EQ(ci->access.size(), 6u);
    std::uint32_t other = nick_find("Other")->nickgroup, owner = nick_find("Owner")->nickgroup;
    EXPECT_EQ(ci->access[0].nickgroup, other);
    EXPECT_EQ(ci->access[0].level, level_convert(5));
    EXPECT_EQ(ci->access[1].nickgroup, 0u);  // an empty slot
    EXPECT_EQ(ci->access[1].level, 0);
    EXPECT_EQ(ci->access[2].nickgroup, 0u);  // unknown: no message
    EXPECT_EQ(ci->access[2].level, level_convert(-1));
    EXPECT_EQ(ci->access[3].nickgroup, 0u);
    EXPECT_EQ(ci->access[3].level, level_convert(300));
    EXPECT_EQ(ci->access[4].nickgroup, owner);  // a linked nickname stands for its group
    EXPECT_EQ(ci->access[5].level, level_convert(1));
    EXPECT_EQ(ci->entry_message, "after the list");
}

TEST(PtlinkChan, Autokicks) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    PtlinkChannel c = channel("#ak");
    PtlinkAkick unused;
    unused.in_use = 0;
    c.akicks = {{1, "*!*@a", "reason", "Owner", 77}, unused, {1, "b!*@*", std::nullopt, std::nullopt, 0},
                {1, std::nullopt, "r", std::string(300, 'w'), 5}};
    c.entry_message = "after the list";
    LoadResult r = load(with_channels({c}));
    ::unsetenv("CARRYOVER_NOW");
    // The fixed time has been cleared before the first assertion, so a failure that ends the test
    // here cannot leave it set for later tests.
    ASSERT_FALSE(r.fatal);
    ChannelInfo* ci = channel_find("#ak");
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->akick.size(), 4u);
    EXPECT_EQ(ci->akick[0].mask, "*!*@a");
    EXPECT_EQ(ci->akick[0].reason, "reason");
    EXPECT_EQ(ci->akick[0].who, "Owner");
    EXPECT_EQ(ci->akick[0].lastused, 77);
    // The setting time is the fixed current time of the conversion, not the 77 of the record,
    // which is the time of last use.
    EXPECT_EQ(ci->akick[0].set, 1300000000);
    EXPECT_FALSE(ci->akick[1].mask);  // an empty slot
    EXPECT_EQ(ci->akick[1].set, 0);
    EXPECT_EQ(ci->akick[2].who, "");  // a null setter is an empty name
    EXPECT_FALSE(ci->akick[2].reason);
    // The setter's name is cut from 300 to 255 characters. The null mask of this entry does not
    // drop it from the list.
    EXPECT_EQ(ci->akick[3].who, std::string(255, 'w'));
    EXPECT_EQ(ci->entry_message, "after the list");
}

TEST(PtlinkChan, NullDescriptionAndNegativeCounts) {
    PtlinkChannel c = channel("#n");
    c.desc = std::nullopt;
    // The counts are written as given instead of being taken from the lists. As signed 16-bit
    // numbers 0x8000 is -32768 and 0xFFFF is -1; both must act as an empty list, with the fields
    // around them still read correctly.
    c.access_count = 0x8000;
    c.akick_count = 0xFFFF;
    c.mlock_limit = 3;
    ASSERT_FALSE(load(with_channels({c})).fatal);
    ChannelInfo* ci = channel_find("#n");
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->desc, "");
    EXPECT_TRUE(ci->access.empty());
    EXPECT_TRUE(ci->akick.empty());
    EXPECT_EQ(ci->mlock_limit, 3);
}

TEST(PtlinkChan, CountsOfVersionsNineAndTen) {
    for (std::uint16_t version : {7, 8, 9, 10}) {
        PtlinkData d = with_channels({channel("#a"), channel("#b", "Nobody"), channel("#c"), channel("#d")}, version);
        // One more than the four records written. The warning says "got 4" although #b is dropped
        // for its founder, so records read are counted, not channels stored. Versions 7 and 8 have
        // no count to compare.
        d.chan_count = 5;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << version;
        std::string expected = "Warning: Founder Nobody for channel #b not found\n";
        if (version >= 9) {
            expected += "DIR/chan.db: warning: expected 5 channels, got 4\n"
                        "    This means that your data files may be corrupt.  It may also be the\n"
                        "    result of a bug in some versions of PTlink Services.\n";
        }
        EXPECT_EQ(r.err, expected) << version;
    }
}

TEST(PtlinkChan, PasswordMethodsAcrossFiles) {
    const std::string md5 =
        "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
        "         encryption module in your Services configuration.\n";
    const std::string mixed = "Warning: mixed encryption methods in use; some passwords may not be usable.\n";
    struct Case {
        std::uint16_t nick_method;
        std::vector<std::uint16_t> chan_methods;
        std::string err;
        std::optional<std::string> fatal;
    };
    // The method seen in nick.db is remembered for chan.db, so a single channel can make the mix.
    // In the last case the mixed warning comes first and the unsupported method then ends the
    // load.
    const Case cases[] = {
        {0, {0, 0}, "", std::nullopt},
        {0, {3}, mixed, std::nullopt},  // no MD5 warning for channels
        {3, {3, 0}, md5 + mixed, std::nullopt},
        {3, {0, 0}, md5 + mixed, std::nullopt},  // once per conversion
        {0, {1}, mixed, "DIR/chan.db: password encrypted with unsupported method 1, aborting\n"},
    };
    for (const Case& c : cases) {
        PtlinkData d = with_channels({});
        // All nicknames share one method, so a mixed warning can come only from the channels.
        for (PtlinkNick& n : d.nicks) n.method = c.nick_method;
        for (std::size_t i = 0; i < c.chan_methods.size(); ++i) {
            PtlinkChannel ch = channel("#c" + std::to_string(i));
            ch.method = c.chan_methods[i];
            d.channels.push_back(ch);
        }
        LoadResult r = load(d);
        EXPECT_EQ(r.err, c.err) << c.nick_method;
        EXPECT_EQ(r.fatal, c.fatal) << c.nick_method;
    }
}

TEST(PtlinkChan, RecordErrors) {
    PtlinkChannel c = full_channel();
    // Run 0 puts the record directly behind the header, at offset 1 + 2 + 4 = 7, where the damage
    // below is applied.
    c.run = 0;
    PtlinkData d = with_channels({c});
    const std::string good = file_of(d, "chan.db");
    const std::size_t record_at = 7;  // header and count, the first run
    ASSERT_EQ(good[record_at], '\1');
    std::string bad_byte = good;
    // The byte before a record is 1 and the one that ends a run is 0; any other value, like this
    // 3, is reported as corrupt.
    bad_byte[record_at] = 3;
    EXPECT_EQ(load_with(d, "chan.db", bad_byte).fatal, "DIR/chan.db is corrupt, aborting.\n");
    // Leaves the marker and two bytes of the record. The next cut falls further inside the record,
    // and the last one, at 5, inside the 32-bit count.
    EXPECT_EQ(load_with(d, "chan.db", good.substr(0, record_at + 3)).fatal, "Read error on DIR/chan.db\n");
    EXPECT_EQ(load_with(d, "chan.db", good.substr(0, record_at + 200)).fatal, "Read error on DIR/chan.db\n");
    EXPECT_EQ(load_with(d, "chan.db", good.substr(0, 5)).fatal, "Read error on DIR/chan.db\n");
}

TEST(PtlinkChan, WithoutNickDbFoundersAreNotFound) {
    PtlinkData d = with_channels({channel("#kept"), channel("#gone")});
    d.channels[0].flags = 0x0080;
    // Without a version no nick.db takes part, so even the default founder is unknown. That is not
    // fatal: chan.db is still read and the usual rule keeps the forbidden channel.
    d.nick_version.reset();
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.err,
              "Warning: Founder Owner for channel #kept not found\n"
              "Warning: Founder Owner for channel #gone not found\n");
    EXPECT_TRUE(channel_find("#kept"));
    EXPECT_FALSE(channel_find("#gone"));
}

}  // namespace
