// nick.db of both layouts: fields and strings, flag mapping, linked
// nicknames and their warnings, damaged counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/magick_fixtures.hpp"

namespace {

using namespace magick_testing;

// Checks what loading nick.db leaves in the global store. Most tests describe nicknames as
// MagickNick values, have the generator write them, load the directory and then inspect nicknames
// and groups; the last one edits the bytes of the file instead. Loading gives a nickname a group
// of its own, then resolves links, which moves linked nicknames into their master's group or drops
// them with a warning. Groups of dropped nicknames outlast the load and go in check_integrity, so
// some tests run that pass as well. A new load empties the store, so pointers into it must not be
// kept across loads.
std::vector<std::string> nicks_of(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

// Full and Bare share a run, so Bare is read properly only if the reader consumed exactly the
// strings and lists that belong to Full. Bare also covers the null strings and empty lists.
TEST(MagickNick, FieldsAndStringsOfBothLayouts) {
    for (std::uint32_t layout : both_layouts) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        MagickData d = minimal(layout);
        MagickNick full = plain_nick("Full");
        full.pass = std::string(32, 'p');  // a full field, no NUL
        full.email = "full@example.org";
        full.url = "http://full.example.org/";
        full.registered = 1000;
        full.last_seen = 0xFFFFFFFF;  // signed: -1
        full.access = {"*@a.example", std::nullopt, "*@c.example"};
        full.ignore = {"spam!*@*"};
        full.run = 5;
        MagickNick bare = plain_nick("Bare");
        bare.last_usermask = std::nullopt;
        bare.last_realname = std::nullopt;
        bare.run = 5;  // the same run, right behind Full
        d.nicks.push_back(full);
        d.nicks.push_back(bare);
        d.nicks.push_back(plain_nick(std::string(40, 'L')));  // the field holds 32 of it
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");

        // The lookup ignores case, while the stored nickname keeps the spelling of the file.
        NickInfo* ni = nick_find("full");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->nick, "Full");
        EXPECT_EQ(ni->last_usermask, "Full@host");
        EXPECT_EQ(ni->last_realname, "Real Full");
        EXPECT_FALSE(ni->last_quit);
        EXPECT_EQ(ni->time_registered, 1000);
        EXPECT_EQ(ni->last_seen, -1);
        EXPECT_EQ(ni->status, 0);
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(nicks_of(*ng), std::vector<std::string>{"Full"});
        EXPECT_EQ(pass_text(ng->pass), std::string(32, 'p'));
        EXPECT_EQ(ng->email, "full@example.org");
        EXPECT_EQ(ng->url, "http://full.example.org/");
        // A null entry in the access list becomes an empty string and keeps its place, unlike the
        // null strings of Bare, which stay absent.
        EXPECT_EQ(ng->access, (std::vector<std::string>{"*@a.example", "", "*@c.example"}));
        EXPECT_EQ(ng->ignore, std::vector<std::string>{"spam!*@*"});
        EXPECT_EQ(ng->flags, 0);
        EXPECT_EQ(ng->memos.memomax, MEMOMAX_DEFAULT);
        EXPECT_FALSE(ng->suspendinfo);

        NickInfo* bare_ni = nick_find("Bare");
        ASSERT_TRUE(bare_ni);
        EXPECT_FALSE(bare_ni->last_usermask);
        EXPECT_FALSE(bare_ni->last_realname);
        NickGroupInfo* bare_ng = nickgroup_find(bare_ni->nickgroup);
        ASSERT_TRUE(bare_ng);
        EXPECT_FALSE(bare_ng->email);
        EXPECT_FALSE(bare_ng->url);
        EXPECT_TRUE(bare_ng->access.empty());
        // The name was written with 40 characters and is found under the 32 that fit.
        EXPECT_TRUE(nick_find(std::string(32, 'L')));
        // Owner, Full, Bare and the long name: without links there are as many groups as
        // nicknames.
        EXPECT_EQ(store().nicks.size(), 4u);
        EXPECT_EQ(store().groups.size(), 4u);
    }
}

// The directory holds a single nickname, so the difference in file size is the difference of one
// record; a second nickname would double it.
TEST(MagickNick, WreckedRecordsAreEightBytesLonger) {
    MagickData d = minimal(MAGICK_LAYOUT);
    std::size_t magick = file_of(d, "nick.db").size();
    d.layout = WRECKED_LAYOUT;
    EXPECT_EQ(file_of(d, "nick.db").size(), magick + 8);
}

// The file gives no time for a suspension, so the loader uses the current time. Fixing it through
// the environment makes the expected value exact; the variable stays set for the tests that run
// later in this process.
TEST(MagickNick, FlagMapping) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    // One flag word of the file spreads over several places: the flags of the group, the status of
    // the nickname, the memo limit and the suspension. The rows try bits singly first, then nearly
    // all together. 0xFFFFFF7B leaves out 0x0004 (forbidden) and 0x0080 (linked), which would
    // change what happens to the group. For Magick, 0x0001, 0x0002 and 0x0010 give 0x0001 + 0x0002
    // + 0x0040 = 0x0043; Wrecked adds 0x0080 for bit 0x0200, hence 0x00C3, and bit 0x0100 sets its
    // memo limit to 0.
    struct Case {
        std::uint32_t layout;
        std::uint32_t flags;
        std::int32_t group_flags;
        std::int16_t status;
        std::int16_t memomax;
        const char* suspended;  // the reason, or nullptr
    };
    const char* magick = "Unknown (imported from Magick IRC Services)";
    const char* wrecked = "Unknown (imported from Wrecked IRC Services)";
    const Case cases[] = {
        {MAGICK_LAYOUT, 0x0001, 0x0001, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x0002, 0x0002, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x0008, 0, NS_NOEXPIRE, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x0010, 0x0040, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x0020, 0, 0, MEMOMAX_DEFAULT, magick},
        {MAGICK_LAYOUT, 0x0040, 0, 0, MEMOMAX_DEFAULT, nullptr},
        // Magick counts the low 8 bits only.
        {MAGICK_LAYOUT, 0x0100, 0, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x0200, 0, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0x4000, 0, 0, MEMOMAX_DEFAULT, nullptr},
        {MAGICK_LAYOUT, 0xFFFFFF7B, 0x0043, NS_NOEXPIRE, MEMOMAX_DEFAULT, magick},
        {WRECKED_LAYOUT, 0x0001, 0x0001, 0, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x0002, 0x0002, 0, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x0008, 0, NS_NOEXPIRE, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x4000, 0, NS_NOEXPIRE, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x0010, 0x0040, 0, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x0020, 0, 0, MEMOMAX_DEFAULT, wrecked},
        {WRECKED_LAYOUT, 0x0100, 0, 0, 0, nullptr},
        {WRECKED_LAYOUT, 0x0200, 0x0080, 0, MEMOMAX_DEFAULT, nullptr},
        {WRECKED_LAYOUT, 0x0040 | 0x0400 | 0x0800 | 0x8000 | 0x10000, 0, 0, MEMOMAX_DEFAULT,
         nullptr},
        {WRECKED_LAYOUT, 0xFFFFFF7B, 0x00C3, NS_NOEXPIRE, 0, wrecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "layout " << c.layout << " flags 0x" << std::hex << c.flags);
        MagickData d = minimal(c.layout);
        d.nicks[0].flags = c.flags;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, c.status);
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->flags, c.group_flags);
        EXPECT_EQ(ng->memos.memomax, c.memomax);
        // This must be an ASSERT: it ends the test on a mismatch, before the lines below read a
        // suspension that does not exist.
        ASSERT_EQ(ng->suspendinfo.has_value(), c.suspended != nullptr);
        if (!c.suspended) continue;
        EXPECT_EQ(ng->suspendinfo->who, "<unknown>");
        EXPECT_EQ(ng->suspendinfo->reason, c.suspended);
        EXPECT_EQ(ng->suspendinfo->suspended, 1300000000);
        EXPECT_EQ(ng->suspendinfo->expires, 0);
    }
}

// A forbidden nickname refers to group 0, meaning none, yet the group created while reading it
// remains in the store. The two groups counted are those of Owner and Banned.
TEST(MagickNick, ForbiddenNicknameKeepsTheGroupMadeForIt) {
    for (std::uint32_t layout : both_layouts) {
        MagickData d = minimal(layout);
        MagickNick banned = plain_nick("Banned");
        banned.flags = 0x0004;
        d.nicks.push_back(banned);
        ASSERT_FALSE(load(d).fatal);
        NickInfo* ni = nick_find("Banned");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, NS_FORBIDDEN);
        EXPECT_EQ(ni->nickgroup, 0u);
        EXPECT_EQ(store().groups.size(), 2u);
        // The integrity pass leaves both alone.
        testing::internal::CaptureStderr();
        check_integrity(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(nick_find("Banned"));
        EXPECT_EQ(store().groups.size(), 2u);
    }
}

// The nicknames of the store's groups, each group's list in order, groups
// sorted by their first nickname.
std::vector<std::vector<std::string>> groups_by_nicks() {
    std::vector<std::vector<std::string>> out;
    for (const NickGroupInfo& ng : store().groups) out.push_back(nicks_of(ng));
    // Sorting the outer list makes the comparison independent of the order of groups in the store.
    // The inner lists stay unsorted, because the order in which nicknames joined is part of what
    // is tested.
    std::sort(out.begin(), out.end());
    return out;
}

// Links are followed to the end of the chain. In "chain of two" the file order is C, B, A, so A is
// walked first, goes through B to C and joins C's group; B follows, giving C, A, B. With the file
// order reversed B joins before A, giving C, B, A. A drop takes effect at once: of two nicknames
// linked to each other, A is dropped for the circle, and B then finds that A no longer exists. A
// chain that ends in a null link is reported with (null), not with the nickname in between.
TEST(MagickNick, LinkedNicknamesJoinTheirMastersGroup) {
    using Groups = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        std::vector<MagickNick> nicks;  // all in one run: the last one is walked first
        std::string warnings;
        std::vector<std::string> remaining;  // nicknames left in the nick list, sorted
        Groups groups;
    };
    // The expected groups still include those of dropped nicknames, since the integrity pass does
    // not run here.
    const Case cases[] = {
        {"chain of two",
         {plain_nick("C"), linked_nick("B", "C"), linked_nick("A", "B")},
         "",
         {"A", "B", "C"},
         {{"C", "A", "B"}}},
        {"chain walked from its far end",
         {linked_nick("A", "B"), linked_nick("B", "c"), plain_nick("C")},
         "",
         {"A", "B", "C"},
         {{"C", "B", "A"}}},
        {"two linked to each other",
         {linked_nick("B", "A"), linked_nick("A", "B")},
         "Warning: dropping nick A with circular link\n"
         "Warning: dropping nick B linked to nonexistent nick A\n",
         {},
         {{"A"}, {"B"}}},
        {"a chain into a circle",
         {linked_nick("C", "B"), linked_nick("B", "C"), linked_nick("A", "B"), plain_nick("D")},
         "Warning: dropping nick A with circular link\n"
         "Warning: dropping nick B with circular link\n"
         "Warning: dropping nick C linked to nonexistent nick B\n",
         {"D"},
         {{"A"}, {"B"}, {"C"}, {"D"}}},
        {"linked to itself",
         {linked_nick("Self", "SELF")},
         "Warning: dropping nick Self with circular link\n",
         {},
         {{"Self"}}},
        {"linked to no nickname",
         {plain_nick("Real"), linked_nick("Stray", "Nobody")},
         "Warning: dropping nick Stray linked to nonexistent nick Nobody\n",
         {"Real"},
         {{"Real"}, {"Stray"}}},
        {"null link",
         {plain_nick("Real"), linked_nick("Stray", std::nullopt)},
         "Warning: dropping nick Stray linked to nonexistent nick (null)\n",
         {"Real"},
         {{"Real"}, {"Stray"}}},
        {"through a null link",
         {linked_nick("B", std::nullopt), linked_nick("A", "B")},
         "Warning: dropping nick A linked to nonexistent nick (null)\n"
         "Warning: dropping nick B linked to nonexistent nick (null)\n",
         {},
         {{"A"}, {"B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::uint32_t layout : both_layouts) {
            MagickData d;
            d.layout = layout;
            d.nicks = c.nicks;
            // The walk order depends on the run, and the expected warnings and group lists depend
            // on the walk order, so all nicknames are put into the same one.
            for (MagickNick& n : d.nicks) n.run = 0;
            LoadResult r = load(d);
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, c.warnings);
            std::vector<std::string> remaining;
            for (const NickInfo& ni : store().nicks) {
                remaining.push_back(ni.nick.str());
                // Bits of the scratch mask may serve during the load but must be gone from the
                // status of every nickname that remains.
                EXPECT_EQ(ni.status & NS_SCRATCH_MASK, 0) << ni.nick.str();
            }
            std::sort(remaining.begin(), remaining.end());
            EXPECT_EQ(remaining, c.remaining);
            EXPECT_EQ(groups_by_nicks(), c.groups);
        }
    }
}

// In the file, the user mask field of a linked nickname holds the name of its target. It therefore
// has to be replaced by the master's mask, or "master" would be left behind as if it were a user
// mask.
TEST(MagickNick, JoinedNicknameTakesTheMastersGroupAndUserMask) {
    MagickData d = minimal();
    MagickNick master = plain_nick("Master");
    master.last_usermask = "master@home.example";
    master.email = "master@example.org";
    MagickNick alias = linked_nick("Alias", "master");
    alias.email = "alias@example.org";  // its own group goes, and this with it
    // Adds the suspension bit to the link bit. The suspension belongs to the alias's own group and
    // must vanish with that group instead of passing to the master.
    alias.flags |= 0x0020;
    d.nicks = {master, alias};
    ASSERT_FALSE(load(d).fatal);
    NickInfo* m = nick_find("Master");
    NickInfo* a = nick_find("Alias");
    ASSERT_TRUE(m && a);
    EXPECT_EQ(a->nickgroup, m->nickgroup);
    EXPECT_EQ(a->last_usermask, "master@home.example");
    // The nicknames were assigned anew, so the Owner of the minimal directory is not among them,
    // and one group is left for the two.
    ASSERT_EQ(store().groups.size(), 1u);
    NickGroupInfo* ng = nickgroup_find(m->nickgroup);
    ASSERT_TRUE(ng);
    EXPECT_EQ(nicks_of(*ng), (std::vector<std::string>{"Master", "Alias"}));
    EXPECT_EQ(ng->email, "master@example.org");
    EXPECT_FALSE(ng->suspendinfo);
}

// The alias takes over group 0 from the forbidden nickname and still gives up its own group, so it
// ends without any group but is not dropped.
TEST(MagickNick, LinkToAForbiddenNicknameLeavesNoGroup) {
    MagickData d = minimal();
    MagickNick banned = plain_nick("Banned");
    banned.flags = 0x0004;
    d.nicks = {banned, linked_nick("Alias", "Banned")};
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.err, "");  // group 0 is not looked for
    ASSERT_TRUE(nick_find("Alias"));
    EXPECT_EQ(nick_find("Alias")->nickgroup, 0u);
    EXPECT_EQ(store().groups.size(), 1u);  // Banned's
}

// The load leaves the group of the dropped Stray behind, naming a nickname that is gone. The
// integrity pass reports this and removes the group, while Owner's group is untouched.
TEST(MagickNick, GroupsOfDroppedNicknamesGoInTheIntegrityPass) {
    MagickData d = minimal();
    d.nicks.push_back(linked_nick("Stray", "Nobody"));
    ASSERT_FALSE(load(d).fatal);
    ASSERT_EQ(store().groups.size(), 2u);
    testing::internal::CaptureStderr();
    check_integrity(stderr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("contains nonexistent nickname Stray!"), std::string::npos) << err;
    EXPECT_EQ(groups_by_nicks(), (std::vector<std::vector<std::string>>{{"Owner"}}));
}

// The lists really hold at most two strings, but the stored count claims far more. Both values
// would be negative as signed 32-bit numbers; the expected result is that the reader runs out of
// file, not that it takes the list as empty.
TEST(MagickNick, CountsBeyondTheFileAreReadErrors) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> access, ignore;
    };
    const Case cases[] = {
        {"access count of 2^32-1", 0xFFFFFFFF, std::nullopt},
        {"ignore count of 2^31", std::nullopt, 0x80000000},
    };
    for (const Case& c : cases) {
        for (std::uint32_t layout : both_layouts) {
            MagickData d = minimal(layout);
            d.nicks[0].access = {"a", "b"};
            d.nicks[0].access_count = c.access;
            d.nicks[0].ignore_count = c.ignore;
            EXPECT_EQ(load(d).fatal, "Read error on DIR/nick.db\n") << c.what;
        }
    }
}

// Separates two kinds of damage. A missing or unknown byte where a run should continue or end
// makes the file corrupt, while an end of file inside a record is a read error.
TEST(MagickNick, RunsAndTheirIntroducingBytes) {
    MagickData d = minimal();
    // In run 0 the record comes straight after the version word, so the offsets used for the cuts
    // below are known.
    d.nicks[0].run = 0;
    std::string whole = file_of(d, "nick.db");
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
    };
    // 4 bytes of version, then 223 runs of which the first holds the record.
    const Case cases[] = {
        {"as written", whole, std::nullopt},
        {"a byte after the last run is not read", whole + "x", std::nullopt},
        {"last run unterminated", whole.substr(0, whole.size() - 1),
         "DIR/nick.db is corrupt, aborting.\n"},
        {"no runs at all", whole.substr(0, 4), "DIR/nick.db is corrupt, aborting.\n"},
        {"an introducing byte of 2", whole.substr(0, 4) + "\2",
         "DIR/nick.db is corrupt, aborting.\n"},
        {"raw record cut short", whole.substr(0, 4 + 1 + 100), "Read error on DIR/nick.db\n"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        // The whole directory is written first and nick.db then replaced, so that the undamaged
        // contents can load through to the last file.
        magick_write(dir.path().string(), d);
        dir.write("nick.db", c.content);
        EXPECT_EQ(load_dir(dir.path().string(), MAGICK_LAYOUT).fatal, c.fatal) << c.what;
    }
}

}  // namespace
