// chan.db of the three families and their versions: fields and layouts,
// flags, mode locks, founders and successors, access and autokick lists,
// versions and counts.
#include <gtest/gtest.h>

#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

using namespace sirv_testing;

// The layouts the reader tells apart: family and chan.db version.
struct Layout {
    SirvFamily family;
    std::uint32_t version;
};
constexpr Layout LAYOUTS[] = {
    {SirvFamily::sirv, 5},    {SirvFamily::sirv, 7},    {SirvFamily::sirv, 8},
    {SirvFamily::auspice, 7}, {SirvFamily::auspice, 8}, {SirvFamily::bolivia, 5},
};

// Nicknames Owner (the founder), Bob, Carol and the forbidden Spammer.
SirvData with_nicks(const Layout& l) {
    // The channel tests lean on minimal() already holding Owner, the founder that channel() names
    // by default. Everything added here exists to be looked up by nickname from successors and
    // access entries.
    SirvData d = minimal(l.family);
    d.chan_version = l.version;
    for (const char* n : {"Bob", "Carol"}) d.nicks.push_back(nick(n));
    d.nicks.push_back(nick("Spammer"));
    // This is the nick.db flag for a forbidden nickname. It must be set on the last record, right
    // after Spammer is appended, because the founder, successor and access tests expect Spammer to
    // exist and still be refused.
    d.nicks.back().flags = 0x0004;
    return d;
}

// A channel that loads without warnings wherever Owner exists. The description is derived from the
// name, so a record read from the wrong offset cannot pass for its neighbour.
SirvChannel channel(const std::string& name, const std::string& founder = "Owner") {
    SirvChannel c;
    c.name = name;
    c.founder = founder;
    c.desc = "about " + name;
    c.flags = 0x01000000;  // without it every channel gains 0x0040
    return c;
}

// An access slot as the file has it: the level is on the file's scale, which the loader stretches
// (5 becomes 50), and the in-use word keeps its default, which the loader takes as in use.
SirvAccess entry(const char* nick, std::int16_t level) {
    SirvAccess a;
    a.nick = nick;
    a.level = level;
    return a;
}

std::string trace(const Layout& l) { return std::string(family_name(l.family)) + " " + std::to_string(l.version); }

// Fills nearly every field of one channel and loads it in each layout. The empty standard error
// matters as much as the values: all names here resolve, so any warning means that a string was
// taken from the wrong place.
TEST(SirvChan, FieldsOfEveryLayout) {
    for (const Layout& l : LAYOUTS) {
        SCOPED_TRACE(trace(l));
        SirvData d = with_nicks(l);
        SirvChannel c = channel("#full");
        // Longer than the password field on purpose: 40 characters go in and 31 are expected back.
        c.founderpass = std::string(40, 'f');
        c.registered = 100;
        c.last_used = 200;
        c.mlock_limit = 42;
        c.mlock_key = "key";
        c.last_topic = "topic";
        c.last_topic_setter = "Setter";
        c.last_topic_time = 300;
        c.url = "http://c/";
        // No expectation below mentions these strings. Present and null ones are mixed so that the
        // reader has to step over each by its own presence; losing count of one would shift every
        // field that follows.
        c.dropped = {"x0", std::nullopt, "x2", "x3", std::nullopt};
        c.successor = "Bob";
        c.mlock_link = "#link";
        c.mlock_flood = "3:5";
        c.block_dropped = "bd";
        c.block8_dropped = {"e0", "e1", std::nullopt, "e3"};
        c.list_a = {"a1", std::nullopt};
        c.list_b = {"b1", "b2", "b3"};
        c.access = {entry("Bob", 10), entry("Carol", 5)};
        c.access[0].extra = "extra string";
        // The first member says whether the text is a nickname or a mask. Carol therefore comes
        // back as Carol!*@*, while *!*@x is kept as written.
        c.akicks = {{true, "Carol", "go"}, {false, "*!*@x", std::nullopt}};
        c.words = {7, 8, 9};
        d.channels.push_back(c);
        d.channels.push_back(channel("#next", "Bob"));
        // Both channels go into the same run, so that #next is read after #full and shows whether
        // the whole tail of #full was consumed.
        d.channels[0].run = d.channels[1].run = 0;
        LoadResult r = load(d);
        // The message is streamed only when the assertion fails, that is, when fatal holds a
        // value, so the dereference never meets an empty optional.
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        ChannelInfo* ci = channel_find("#full");
        ASSERT_TRUE(ci);
        bool auspice = l.family == SirvFamily::auspice;
        EXPECT_EQ(ci->founder, nick_find("Owner")->nickgroup);
        // The fixture names Bob as successor for every family, but only Auspice yields one; for
        // the other two the loaded value has to be 0. The mode lock's link and flood settings
        // below follow the same split.
        EXPECT_EQ(ci->successor, auspice ? nick_find("Bob")->nickgroup : 0u);
        // Cut at the first zero byte, since the password is a fixed-size buffer and the bytes
        // behind the text are not part of it.
        EXPECT_EQ(std::string(ci->founderpass.bytes().substr(0, ci->founderpass.bytes().find('\0'))), std::string(31, 'f'));
        EXPECT_EQ(ci->desc, "about #full");
        EXPECT_EQ(ci->url, "http://c/");
        EXPECT_FALSE(ci->email);
        EXPECT_EQ(ci->time_registered, 100);
        EXPECT_EQ(ci->last_used, 200);
        EXPECT_EQ(ci->mlock_limit, 42);
        EXPECT_EQ(ci->mlock_key, "key");
        EXPECT_EQ(ci->last_topic, "topic");
        EXPECT_EQ(ci->last_topic_setter, "Setter");
        EXPECT_EQ(ci->last_topic_time, 300);
        EXPECT_EQ(ci->mlock_link, auspice ? Text("#link") : Text());
        EXPECT_EQ(ci->mlock_flood, auspice ? Text("3:5") : Text());
        EXPECT_EQ(ci->memos.memomax, MEMOMAX_DEFAULT);
        ASSERT_EQ(ci->access.size(), 2u);
        EXPECT_EQ(ci->access[0].nickgroup, nick_find("Bob")->nickgroup);
        // Levels 10 and 5 come back as 100 and 50, ten times the value in the file. AccessSlots
        // shows that this factor does not hold for high levels.
        EXPECT_EQ(ci->access[0].level, 100);
        EXPECT_EQ(ci->access[1].nickgroup, nick_find("Carol")->nickgroup);
        EXPECT_EQ(ci->access[1].level, 50);
        ASSERT_EQ(ci->akick.size(), 2u);
        EXPECT_EQ(ci->akick[0].mask, "Carol!*@*");
        EXPECT_EQ(ci->akick[0].reason, "go");
        EXPECT_EQ(ci->akick[1].mask, "*!*@x");
        EXPECT_FALSE(ci->akick[1].reason);
        ChannelInfo* next = channel_find("#next");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->desc, "about #next");
        EXPECT_EQ(next->founder, nick_find("Bob")->nickgroup);
    }
}

// The same bit can mean different things by family. 0x0004 stays 0x0004 for SirvNET and Auspice
// but becomes 0x0800 for Bolivia; 0x04000000 becomes 0x1000 for SirvNET and vanishes for the
// others; 0x08000000 turns into a suspension, not a flag, except for Bolivia, where it is dropped.
TEST(SirvChan, FlagMapping) {
    struct Case {
        SirvFamily family;
        std::uint32_t flags;
        std::int32_t expected;
        const char* suspension;  // reason, or none
    };
    // Bit 0x01000000 works in reverse: its absence adds 0x0040, so flags of 0 load as 0x0040 and
    // 0x01000000 alone loads as 0. The last row sets all bits except the low eight, 0x0200,
    // 0x04000000 and 0x08000000, and must load as 0.
    const Case cases[] = {
        {SirvFamily::sirv, 0, 0x0040, nullptr},
        {SirvFamily::sirv, 0x01000000, 0, nullptr},
        {SirvFamily::auspice, 0x01000000 | 0x02FB, 0x02FB, nullptr},
        {SirvFamily::bolivia, 0x01000000 | 0x0001 | 0x0200, 0x0201, nullptr},
        {SirvFamily::sirv, 0x01000000 | 0x0004, 0x0004, nullptr},
        {SirvFamily::auspice, 0x01000000 | 0x0004, 0x0004, nullptr},
        {SirvFamily::bolivia, 0x01000000 | 0x0004, 0x0800, nullptr},
        {SirvFamily::sirv, 0x01000000 | 0x04000000, 0x1000, nullptr},
        {SirvFamily::auspice, 0x01000000 | 0x04000000, 0, nullptr},
        {SirvFamily::bolivia, 0x04000000, 0x0040, nullptr},
        {SirvFamily::sirv, 0x01000000 | 0x08000000, 0, "Unknown (imported from SirvNET IRC Services)"},
        {SirvFamily::auspice, 0x08000000, 0x0040, "Unknown (imported from Auspice Services)"},
        {SirvFamily::bolivia, 0x01000000 | 0x08000000, 0, nullptr},
        // Every bit without a meaning.
        {SirvFamily::sirv, 0xF2FFFD00u | 0x01000000, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_name(c.family) << " flags " << std::hex << c.flags);
        SirvData d = minimal(c.family);
        d.channels.push_back(channel("#c"));
        // Replaces the value from channel() entirely, 0x01000000 included, so each row has to
        // spell that bit out when it wants it.
        d.channels[0].flags = c.flags;
        ASSERT_FALSE(load(d).fatal);
        ChannelInfo* ci = channel_find("#c");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->flags, c.expected);
        // Checked in both directions, so a suspension appearing where the row has none fails too.
        // Being an assertion, it also protects the dereferences below.
        ASSERT_EQ(ci->suspendinfo.has_value(), c.suspension != nullptr);
        if (c.suspension) {
            EXPECT_EQ(ci->suspendinfo->who, "<unknown>");
            EXPECT_EQ(ci->suspendinfo->reason, c.suspension);
            EXPECT_EQ(ci->suspendinfo->expires, 0);
        }
    }
}

// The low eight bits give imnpstkl in both families tested here; the higher ones differ. 0x0E00 is
// J, R and c for SirvNET, while Bolivia has R and c in 0x0600 and M in 0x0800. 0x0100 has no
// letter in either, and 0x1000 is O for SirvNET only.
TEST(SirvChan, ModeWords) {
    struct Case {
        SirvFamily family;
        std::uint16_t on;
        std::uint16_t off;
        const char* mlock_on;
        const char* mlock_off;
    };
    // Bits without a letter are dropped silently, as in 0xE000. The two words are converted
    // independently: with 0xFFFF on and 0x0003 off, i and m end up in both lists, and the loader
    // does not settle the conflict.
    const Case cases[] = {
        {SirvFamily::sirv, 0x1001, 0x0000, "iO", ""},
        {SirvFamily::bolivia, 0x0800, 0x1000, "M", ""},
        {SirvFamily::sirv, 0x0100, 0x0100, "", ""},
        {SirvFamily::bolivia, 0x0100, 0, "", ""},
        {SirvFamily::sirv, 0xFFFF, 0x0003, "imnpstklJRcO", "im"},
        {SirvFamily::bolivia, 0xFFFF, 0x0600, "imnpstklRcM", "Rc"},
        {SirvFamily::sirv, 0x0E00, 0xE000, "JRc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_name(c.family) << std::hex << " " << c.on << " " << c.off);
        SirvData d = minimal(c.family);
        d.channels.push_back(channel("#m"));
        d.channels[0].mlock_on = c.on;
        d.channels[0].mlock_off = c.off;
        ASSERT_FALSE(load(d).fatal);
        ChannelInfo* ci = channel_find("#m");
        ASSERT_TRUE(ci);
        EXPECT_EQ(ci->mlock_on, c.mlock_on);
        EXPECT_EQ(ci->mlock_off, c.mlock_off);
    }
}

// Auspice stores its mode locks as letters in place of bit words, and the same text goes into both
// fields to cover the locked-on and locked-off side at once.
TEST(SirvChan, AuspiceModeLetters) {
    struct Case {
        std::string field;
        std::string letters;
    };
    // Carriage returns are removed before the text is limited to 63 letters. That order shows in
    // the fifth row: a carriage return and 63 letters keep all 63, whereas 64 letters lose one.
    // Other control characters stay, as the newline in the last row does.
    const Case cases[] = {
        {"nt\r", "nt"},
        {"", ""},
        {"\r\r", ""},
        {std::string(64, 'k'), std::string(63, 'k')},
        {"\r" + std::string(63, 'k'), std::string(63, 'k')},
        {"i\nm", "i\nm"},
    };
    for (std::uint32_t version : {7u, 8u}) {
        for (const Case& c : cases) {
            SirvData d = minimal(SirvFamily::auspice);
            d.chan_version = version;
            d.channels.push_back(channel("#a"));
            d.channels[0].mlock_on_letters = c.field;
            d.channels[0].mlock_off_letters = c.field;
            ASSERT_FALSE(load(d).fatal);
            ChannelInfo* ci = channel_find("#a");
            ASSERT_TRUE(ci);
            // The field's length is printed in place of its text, which may hold control
            // characters.
            EXPECT_EQ(ci->mlock_on, c.letters) << version << " " << c.field.size();
            EXPECT_EQ(ci->mlock_off, c.letters) << version;
        }
    }
}

// A channel survives if its founder resolves, in any letter case, or if it carries 0x0080. That
// flag saves the channel but does not silence the warning: Zed with 0x0080 is both reported and
// kept. An empty founder is dropped or kept without any message.
TEST(SirvChan, FoundersAndWhichChannelsAreKept) {
    struct Case {
        std::string founder;
        std::uint32_t flags;
        std::string err;
        bool kept;
    };
    const Case cases[] = {
        {"Owner", 0x01000000, "", true},
        {"OWNER", 0x01000000, "", true},
        {"Zed", 0x01000000, "Warning: Founder Zed for channel #c not found\n", false},
        {"Spammer", 0x01000000, "Warning: Founder Spammer for channel #c is a forbidden nick\n", false},
        {"", 0x01000000, "", false},
        {"", 0x01000000 | 0x0080, "", true},
        {"Zed", 0x0080, "Warning: Founder Zed for channel #c not found\n", true},
    };
    for (SirvFamily family : ALL_FAMILIES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(family_name(family)) + " founder '" + c.founder + "'");
            // Picks the highest chan.db version accepted for each family: 8 for SirvNET and
            // Auspice, 5 for Bolivia.
            SirvData d = with_nicks({family, family == SirvFamily::sirv ? 8u : family == SirvFamily::auspice ? 8u : 5u});
            d.channels.push_back(channel("#c", c.founder));
            d.channels[0].flags = c.flags;
            LoadResult r = load(d);
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, c.err);
            ChannelInfo* ci = channel_find("#c");
            EXPECT_EQ(ci != nullptr, c.kept);
            // Only rows whose founder resolved have a group to compare. A channel kept through
            // 0x0080 gets here with an empty founder or with a warning, and is left out.
            if (ci && !c.founder.empty() && c.err.empty()) {
                EXPECT_EQ(ci->founder, nick_find("Owner")->nickgroup);
            }
        }
    }
}

// Unlike a bad founder, a bad successor never costs the channel: it is reported, the successor
// becomes 0 and the rest loads. The founder row is spelled "owner" to show that the comparison
// ignores case, while the warning repeats the file's spelling.
TEST(SirvChan, AuspiceSuccessors) {
    struct Case {
        const char* what;
        Text successor;
        // Tells apart two ways of having no successor: the string is absent from the record, or it
        // is there and null. Both load as 0 without a warning, but the reader has to consume a
        // different number of bytes.
        bool null_present;
        std::string err;
        const char* group_of;  // whose group becomes the successor, or none
    };
    const Case cases[] = {
        {"valid", "Bob", false, "", "Bob"},
        {"not found", "Zed", false, "Warning: Successor Zed for channel #c not found, clearing\n", nullptr},
        {"forbidden", "Spammer", false, "Warning: Successor Spammer for channel #c is a forbidden nick, clearing\n",
         nullptr},
        {"the founder", "owner", false,
         "Warning: Successor owner for channel #c is the same as the founder, clearing\n", nullptr},
        {"not present", std::nullopt, false, "", nullptr},
        {"present but null", std::nullopt, true, "", nullptr},
    };
    for (std::uint32_t version : {7u, 8u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " " << version);
            SirvData d = with_nicks({SirvFamily::auspice, version});
            SirvChannel ch = channel("#c");
            ch.successor = c.successor;
            ch.successor_null = c.null_present;
            ch.mlock_link = "#after";  // the strings behind the successor line up
            d.channels.push_back(ch);
            LoadResult r = load(d);
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, c.err);
            ChannelInfo* ci = channel_find("#c");
            ASSERT_TRUE(ci);
            EXPECT_EQ(ci->successor, c.group_of ? nick_find(c.group_of)->nickgroup : 0u);
            EXPECT_EQ(ci->mlock_link, "#after");
        }
    }
}

// Slots are never removed or closed up. One that is free, null, unknown or forbidden stays at its
// index with group 0 and its converted level, so the list keeps its size of two whatever the first
// slot holds.
TEST(SirvChan, AccessSlots) {
    struct Case {
        const char* what;
        SirvAccess access;
        const char* group_of;  // whose group the slot gets, or none
        std::int16_t level;
    };
    // Changes a copy of an entry and returns it, which lets the table below state each variation
    // in place. The lambdas passed in capture nothing, as they must to convert to a plain function
    // pointer.
    auto with = [](SirvAccess a, void (*change)(SirvAccess&)) {
        change(a);
        return a;
    };
    // Any nonzero in-use word counts, as the row with 2 shows. The scale is ten to one for the low
    // levels, negative ones included (-2 becomes -20), but 30 becomes 260 and not 300.
    const Case cases[] = {
        {"in use", entry("Bob", 5), "Bob", 50},
        {"in-use word 2", with(entry("Bob", 5), [](SirvAccess& a) { a.in_use = 2; }), "Bob", 50},
        {"free slot keeps its level", with(entry("Bob", 10), [](SirvAccess& a) { a.in_use = 0; }), nullptr, 100},
        {"null nickname", with(entry("", 3), [](SirvAccess& a) { a.nick = std::nullopt; }), nullptr, 30},
        {"unknown nickname", entry("Zed", 1), nullptr, 10},
        {"forbidden nickname", entry("Spammer", 1), nullptr, 10},
        {"negative level", entry("Carol", -2), "Carol", -20},
        {"level above the scale", entry("Carol", 30), "Carol", 260},
    };
    for (const Layout& l : LAYOUTS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(trace(l) + " " + c.what);
            SirvData d = with_nicks(l);
            SirvChannel ch = channel("#c");
            // The second entry is the same for every row; it resolves to Carol only if the first
            // slot, with or without its extra string, was read to its exact end.
            ch.access = {c.access, entry("Carol", 1)};
            ch.access[0].extra = "extra";  // written in the extended layouts only
            d.channels.push_back(ch);
            ASSERT_FALSE(load(d).fatal);
            ChannelInfo* ci = channel_find("#c");
            ASSERT_TRUE(ci);
            ASSERT_EQ(ci->access.size(), 2u);
            EXPECT_EQ(ci->access[0].nickgroup, c.group_of ? nick_find(c.group_of)->nickgroup : 0u);
            EXPECT_EQ(ci->access[0].level, c.level);
            EXPECT_EQ(ci->access[1].nickgroup, nick_find("Carol")->nickgroup);
        }
    }
}

// The empty mark outweighs the nickname: Bob exists and would resolve, yet the slot gets group 0.
// Its level is still converted, 5 to 50, as for any other free slot.
TEST(SirvChan, AuspiceVersionEightMarksEmptySlots) {
    SirvData d = with_nicks({SirvFamily::auspice, 8});
    SirvChannel ch = channel("#c");
    ch.access = {entry("Bob", 5), entry("Carol", 5)};
    ch.access[0].auspice_empty = true;
    d.channels.push_back(ch);
    ASSERT_FALSE(load(d).fatal);
    ChannelInfo* ci = channel_find("#c");
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->access[0].nickgroup, 0u);
    EXPECT_EQ(ci->access[0].level, 50);
    EXPECT_EQ(ci->access[1].nickgroup, nick_find("Carol")->nickgroup);
}

TEST(SirvChan, SirvNetVersionEightEntryWithExtraStringIsFollowedByIt) {
    SirvData d = with_nicks({SirvFamily::sirv, 8});
    SirvChannel ch = channel("#c");
    ch.access = {entry("Bob", 5), entry("Carol", 5)};
    ch.access[0].extra = "one more string";
    ch.akicks = {{false, "*!*@a", "r"}};
    d.channels.push_back(ch);
    std::string file = file_of(d, "chan.db");
    // Makes sure that the writer really put the extra string into the file; without it the checks
    // below would pass for a reader that knows nothing of such strings.
    EXPECT_NE(file.find("one more string"), std::string::npos);
    ASSERT_FALSE(load(d).fatal);
    ChannelInfo* ci = channel_find("#c");
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->access[1].nickgroup, nick_find("Carol")->nickgroup);
    // The autokick list comes after the access list, so a correct first mask shows that nothing of
    // the extra string was left over. Using at() turns an empty list into a test failure through
    // its exception.
    EXPECT_EQ(ci->akick.at(0).mask, "*!*@a");
    EXPECT_EQ(ci->akick.at(0).reason, "r");
}

// A nickname becomes a mask by appending !*@* to it as spelled, so "bob" gives bob!*@* and an
// empty nickname gives !*@*. A null text is different: the slot stays, without a mask, and its
// reason is discarded.
TEST(SirvChan, Autokicks) {
    SirvData d = minimal(SirvFamily::bolivia);
    SirvChannel ch = channel("#c");
    ch.akicks = {{true, "bob", "bye"},       {true, std::nullopt, "lost"}, {false, "*!*@host", std::nullopt},
                 {false, std::nullopt, "x"}, {true, "", std::nullopt}};
    d.channels.push_back(ch);
    ::setenv("CARRYOVER_NOW", "777", 1);
    // The clock has to be fixed before the load, which stamps each autokick with the current time,
    // and is released straight after it so that later tests in the process are not affected.
    LoadResult r = load(d);
    ::unsetenv("CARRYOVER_NOW");
    ASSERT_FALSE(r.fatal) << *r.fatal;
    ChannelInfo* ci = channel_find("#c");
    ASSERT_TRUE(ci);
    ASSERT_EQ(ci->akick.size(), 5u);
    const Text masks[] = {"bob!*@*", std::nullopt, "*!*@host", std::nullopt, "!*@*"};
    const Text reasons[] = {"bye", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ci->akick[i].mask, masks[i]) << i;
        EXPECT_EQ(ci->akick[i].reason, reasons[i]) << i;
        EXPECT_EQ(ci->akick[i].who, "<unknown>");
        // The time of the load, taken from CARRYOVER_NOW.
        EXPECT_EQ(ci->akick[i].set, 777);
        EXPECT_EQ(ci->akick[i].lastused, 0);
    }
}

// Tries the values on both sides of each family's accepted range: 5 to 8 for SirvNET, 7 and 8 for
// Auspice, and 5 alone for Bolivia.
TEST(SirvChan, VersionWords) {
    struct Case {
        SirvFamily family;
        std::uint32_t version;
        bool accepted;
    };
    const Case cases[] = {
        {SirvFamily::sirv, 4, false},    {SirvFamily::sirv, 5, true},     {SirvFamily::sirv, 8, true},
        {SirvFamily::sirv, 9, false},    {SirvFamily::auspice, 6, false}, {SirvFamily::auspice, 7, true},
        {SirvFamily::auspice, 8, true},  {SirvFamily::auspice, 9, false}, {SirvFamily::bolivia, 4, false},
        {SirvFamily::bolivia, 5, true},  {SirvFamily::bolivia, 6, false},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        d.chan_version = c.version;
        d.channels.push_back(channel("#c"));
        LoadResult r = load(d);
        if (c.accepted) {
            EXPECT_FALSE(r.fatal) << family_name(c.family) << " " << c.version << ": " << *r.fatal;
            EXPECT_TRUE(channel_find("#c"));
        } else {
            // An optional without a value never equals a string, so this also fails when a wrong
            // version is accepted.
            EXPECT_EQ(r.fatal, std::string("Wrong version number on DIR/chan.db\n"))
                << family_name(c.family) << " " << c.version;
        }
    }
}

// The counts are forged while the lists keep one entry each. Moderate values such as 500 and
// values beyond the signed 32-bit range must end alike, in a read error once the file cannot
// supply the entries.
TEST(SirvChan, CountsBeyondTheFileAreReadErrors) {
    struct Case {
        const char* what;
        Layout layout;
        void (*change)(SirvChannel&);
    };
    const Case cases[] = {
        {"access count", {SirvFamily::sirv, 8}, [](SirvChannel& c) { c.access_count = 0xFFFFFFFF; }},
        {"access count", {SirvFamily::auspice, 8}, [](SirvChannel& c) { c.access_count = 100000; }},
        {"autokick count", {SirvFamily::bolivia, 5}, [](SirvChannel& c) { c.akick_count = 0x80000000; }},
        {"autokick count", {SirvFamily::sirv, 5}, [](SirvChannel& c) { c.akick_count = 500; }},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.layout.family);
        d.chan_version = c.layout.version;
        SirvChannel ch = channel("#c");
        ch.access = {entry("Owner", 5)};
        ch.akicks = {{false, "*!*@x", "r"}};
        // The forged count has to be in place before push_back, which stores a copy of the
        // channel.
        c.change(ch);
        d.channels.push_back(ch);
        EXPECT_EQ(load(d).fatal, std::string("Read error on DIR/chan.db\n")) << c.what << " " << trace(c.layout);
    }
    // Auspice's counts of dropped strings, in the block of either version.
    for (std::uint32_t version : {7u, 8u}) {
        // The two counts sit at different offsets in the block of each version: 20 and 28 in
        // version 7, 12 and 20 in version 8.
        for (std::size_t field : version == 7 ? std::vector<std::size_t>{20, 28} : std::vector<std::size_t>{12, 20}) {
            SirvData d = minimal(SirvFamily::auspice);
            d.chan_version = version;
            d.channels.push_back(channel("#c"));
            // The offset computed below holds only for a record at the very start of the file's
            // first run.
            d.channels[0].run = 0;
            std::string file = file_of(d, "chan.db");
            // Adds up what precedes the field. For version 7 and field 20 that is 385 + 20 = 405.
            // A change to the record layout in the writer has to be followed here.
            std::size_t at = 4 + 1 + 164 + 128 + 88 + field;
            // The length is passed explicitly because the literal begins with zero bytes and would
            // otherwise count as empty. Four bytes replace four, so nothing behind the count
            // moves.
            file.replace(at, 4, "\x00\x00\x00\x40", 4);
            EXPECT_EQ(load_with(d, "chan.db", file).fatal, std::string("Read error on DIR/chan.db\n"))
                << version << " block offset " << field;
        }
    }
}

// The words themselves are not compared. What counts is that the reader gets past them: #b follows
// in the same run and is found only if the list of #a was consumed exactly.
TEST(SirvChan, TrailingWordList) {
    for (SirvFamily family : ALL_FAMILIES) {
        SirvData d = minimal(family);
        d.channels.push_back(channel("#a"));
        d.channels[0].words = {1, 2, 3, 0xFFFF};
        d.channels.push_back(channel("#b"));
        d.channels[0].run = d.channels[1].run = 0;
        ASSERT_FALSE(load(d).fatal) << family_name(family);
        EXPECT_TRUE(channel_find("#a"));
        EXPECT_TRUE(channel_find("#b"));
    }
}

}  // namespace
