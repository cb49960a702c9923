// nick.db of the three families: fields and string order per family,
// presence fields, flag mapping, forbidden and linked nicknames, Auspice's
// auto-join lists and memos, versions, counts and short records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

using namespace sirv_testing;

// Copies the names in stored order, so that a comparison checks the order of joining as well as
// the membership.
std::vector<std::string> nick_names(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

// A nickname with every string the family can hold, each text distinct, so
// that a string read out of place shows up in the wrong field.
SirvNick full_nick() {
    SirvNick n = nick("Alice");
    // The explicit length 6 keeps the embedded zero byte. With the 26 letters the password fills
    // its 32 bytes and leaves no terminator, so a reader that treats it as a C string loses data.
    n.pass = std::string("pa\0ss\xff", 6) + std::string(26, 'z');  // 32 raw bytes
    n.registered = 1000;
    n.last_seen = 2000;
    n.memomax = 0x00010007;  // only the low 16 bits count
    n.url = "http://u/";
    n.email = "e@mail";
    // The dropped and counted strings are not looked at after the load. They are here to be
    // skipped: a wrong count, or a null entry taken for a present one, would shift every string
    // behind them into the wrong field. The nulls sit in the middle of the lists for that reason.
    n.dropped = {"d0", "d1", std::nullopt, "d3"};
    n.sirv_dropped = "sirv-block";
    n.auspice_dropped = {"a4", std::nullopt, "a12", "a16", std::nullopt};
    n.last_quit = "bye";
    n.access = {"m1", "m2"};
    n.ajoin = {"#a", "#b"};
    n.counted = {"c1", std::nullopt, "c3"};
    n.memos = {"memo one"};
    return n;
}

// One nickname serves all three families. What only Auspice stores is expected to be unset or
// empty for the other two, so the same checks also show that those loaders do not invent it.
TEST(SirvNick, FieldsAndStringOrderPerFamily) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        SirvData d = sirv_data(family);
        d.nicks.push_back(full_nick());
        d.nicks.push_back(nick("Next"));  // the record after lines up too
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickInfo* ni = nick_find("Alice");
        ASSERT_TRUE(ni);
        // A nickname refers to its group by id, and the data is split between the two: times, user
        // mask and quit message belong to the nickname; password, URL, lists and memos to the
        // group.
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(nick_names(*ng), std::vector<std::string>{"Alice"});
        // Compared as raw memory because the password contains a zero byte, at which a string
        // comparison would stop. The byte behind the 32 must be zero, so the stored copy is
        // terminated although the one in the file is not.
        EXPECT_EQ(std::memcmp(ng->pass.data(), full_nick().pass.data(), 32), 0);
        EXPECT_EQ(ng->pass[32], 0);
        EXPECT_EQ(ni->time_registered, 1000);
        EXPECT_EQ(ni->last_seen, 2000);
        EXPECT_EQ(ng->memos.memomax, 7);
        EXPECT_EQ(ng->url, "http://u/");
        EXPECT_EQ(ng->email, "e@mail");
        EXPECT_EQ(ni->last_usermask, "Alice@host");
        EXPECT_EQ(ni->last_realname, "Real Alice");
        EXPECT_EQ(ng->access, (std::vector<std::string>{"m1", "m2"}));
        bool auspice = family == SirvFamily::auspice;
        EXPECT_EQ(ni->last_quit, auspice ? Text("bye") : Text());
        EXPECT_EQ(ng->ajoin, auspice ? (std::vector<std::string>{"#a", "#b"}) : std::vector<std::string>());
        EXPECT_EQ(ng->memos.memos.size(), auspice ? 1u : 0u);
        NickInfo* next = nick_find("Next");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->last_usermask, "Next@host");
        // One group for each of the two nicknames.
        EXPECT_EQ(store().groups.size(), 2u);
    }
}

// A null text and an empty one must stay distinct through the load. Auspice leaves a null string
// out of the file, whereas the other two families write something for it, so a loader that used
// the wrong rule would lose its place.
TEST(SirvNick, UserMaskAndRealnamePresence) {
    struct Case {
        SirvFamily family;
        Text usermask;
        Text realname;
    };
    const Case cases[] = {
        {SirvFamily::auspice, std::nullopt, "name only"},  // presence 0: not in the file
        {SirvFamily::auspice, "mask only", std::nullopt},
        {SirvFamily::auspice, "", ""},
        {SirvFamily::sirv, std::nullopt, std::nullopt},  // always there: a null string
        {SirvFamily::bolivia, std::nullopt, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(family_name(c.family));
        SirvData d = minimal(c.family);
        d.nicks[0].last_usermask = c.usermask;
        d.nicks[0].last_realname = c.realname;
        // Serves as a marker: it comes back intact only if the reader consumed exactly the strings
        // that were written before it.
        d.nicks[0].access = {"after"};
        ASSERT_FALSE(load(d).fatal);
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->last_usermask, c.usermask);
        EXPECT_EQ(ni->last_realname, c.realname);
        EXPECT_EQ(nickgroup_of_nick("Owner")->access, std::vector<std::string>{"after"});
    }
}

TEST(SirvNick, FlagMapping) {
    struct Case {
        SirvFamily family;
        std::uint32_t flags;
        // The expected results show where a file flag goes: into the group's flags, the nickname's
        // status, the memo limit or the suspension record.
        std::int32_t group_flags;
        std::int16_t status;
        std::int16_t memomax;
        bool suspended;
    };
    // Most cases set a single bit. The last one combines them: 0x32F3 is 0x2000 + 0x1000 + 0x0200
    // + 0x00F3. The low part passes unchanged and 0x2000 becomes 0x0100, giving 0x01F3; 0x0200
    // becomes NS_NOEXPIRE; 0x1000 sets the memo limit to 0. Bits 0x0004 and 0x0008, and Auspice's
    // 0x800000, have tests of their own below.
    const Case cases[] = {
        {SirvFamily::sirv, 0x0001, 0x0001, 0, 20, false},
        {SirvFamily::sirv, 0x0002, 0x0002, 0, 20, false},
        {SirvFamily::bolivia, 0x0010, 0x0010, 0, 20, false},
        {SirvFamily::auspice, 0x0020, 0x0020, 0, 20, false},
        {SirvFamily::sirv, 0x0040, 0x0040, 0, 20, false},
        {SirvFamily::bolivia, 0x0080, 0x0080, 0, 20, false},
        {SirvFamily::sirv, 0x0200, 0, NS_NOEXPIRE, 20, false},
        {SirvFamily::auspice, 0x1000, 0, 0, 0, false},
        {SirvFamily::sirv, 0x2000, 0x0100, 0, 20, false},
        {SirvFamily::bolivia, 0x20000, 0, 0, 20, true},
        {SirvFamily::sirv, 0x20000, 0, 0, 20, false},
        {SirvFamily::auspice, 0x20000, 0, 0, 20, false},
        {SirvFamily::sirv, 0x800000, 0, 0, 20, false},  // a link only on Auspice
        {SirvFamily::bolivia, 0x800000, 0, 0, 20, false},
        // Every bit without a meaning.
        {SirvFamily::sirv, 0xFF7DC100u, 0, 0, 20, false},
        {SirvFamily::auspice, 0xFF75C100u, 0, 0, 20, false},
        {SirvFamily::sirv, 0x32F3, 0x01F3, NS_NOEXPIRE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_name(c.family) << " flags " << std::hex << c.flags);
        SirvData d = minimal(c.family);
        d.nicks[0].flags = c.flags;
        // A limit other than zero, so that the 0 produced by flag 0x1000 can be told from the
        // value in the file.
        d.nicks[0].memomax = 20;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->flags, c.group_flags);
        EXPECT_EQ(ni->status, c.status);
        EXPECT_EQ(ng->memos.memomax, c.memomax);
        // Shows that 0x800000 was not taken for a link on SirvNET and Bolivia, where the user mask
        // must stay a plain user mask.
        EXPECT_EQ(ni->last_usermask, "Owner@host");
        // Has to end the test on a mismatch, because the lines below dereference the optional.
        ASSERT_EQ(ng->suspendinfo.has_value(), c.suspended);
        if (c.suspended) {
            EXPECT_EQ(ng->suspendinfo->who, "<unknown>");
            EXPECT_EQ(ng->suspendinfo->reason, "Unknown (imported from Bolivia IRC Services)");
            EXPECT_EQ(ng->suspendinfo->expires, 0);
        }
    }
}

// A forbidden nickname keeps its entry and real name but has group 0, which means none, so the
// store holds Owner's group alone.
TEST(SirvNick, ForbiddenNicknameLosesItsGroupAndUserMask) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        SirvData d = minimal(family);
        d.nicks.push_back(nick("Spammer"));
        // 0x0001 would normally become a group flag; here it is combined with the forbidden bit to
        // show that the status is NS_FORBIDDEN and nothing else.
        d.nicks[1].flags = 0x0004 | 0x0001;
        // The file carries the list even for a forbidden nickname, so the loader has to read past
        // it although no group is left to hold it.
        d.nicks[1].access = {"still read"};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        NickInfo* ni = nick_find("Spammer");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, NS_FORBIDDEN);
        EXPECT_EQ(ni->nickgroup, 0u);
        EXPECT_FALSE(ni->last_usermask);
        EXPECT_EQ(ni->last_realname, "Real Spammer");
        ASSERT_EQ(store().groups.size(), 1u);
        EXPECT_EQ(store().groups.head()->nicks.at(0), "Owner");
    }
}

TEST(SirvNick, EncryptionWarningOncePerRun) {
    const std::string warning =
        "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
        "         encryption module in your Services configuration.\n";
    // The number of nicknames, out of three, that carry the encryption flag 0x0008. With 3 the
    // text must still appear once: the whole captured output is compared, so a repeated warning
    // fails.
    for (int encrypted : {0, 1, 3}) {
        SirvData d = minimal(SirvFamily::sirv);
        for (int i = 0; i < 3; ++i) {
            d.nicks.push_back(nick("n" + std::to_string(i)));
            if (i < encrypted) d.nicks.back().flags = 0x0008;
        }
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal);
        EXPECT_EQ(r.err, encrypted ? warning : "") << encrypted;
    }
}

// Auspice links, each with the nicknames it needs.
TEST(SirvNick, AuspiceLinkOutcomes) {
    // A link is an ordinary record with flag 0x800000 whose user mask field holds the name of the
    // target instead of a mask. The run number fixes the order of the records in the file, which
    // the outcome of a link can depend on.
    auto linked = [](const std::string& name, const std::string& target, int run) {
        SirvNick n = nick(name);
        n.flags = 0x800000;
        n.last_usermask = target;
        n.run = run;
        return n;
    };
    struct Case {
        const char* what;
        std::vector<SirvNick> nicks;
        std::string err;
        // Nicknames that must no longer be in the store after the load.
        std::vector<std::string> gone;
    };
    SirvNick forbidden = nick("Banned");
    forbidden.flags = 0x0004;
    // Puts Banned in an earlier run than Fan, which links to it.
    forbidden.run = 0;
    const Case cases[] = {
        {"to itself, other case", {linked("Loop", "LOOP", 1)}, "Warning: dropping nick Loop with circular link\n", {"Loop"}},
        {"to nobody",
         {linked("Ghost", "Nobody", 1)},
         "Warning: dropping nick Ghost linked to nonexistent nick Nobody\n",
         {"Ghost"}},
        {"to a forbidden nickname", {forbidden, linked("Fan", "Banned", 1)}, "", {}},
    };
    // A forbidden master has no group and no user mask to give.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SirvData d = minimal(SirvFamily::auspice);
        // Added behind Owner, so each directory still has one normal nickname whatever happens to
        // the links.
        d.nicks.insert(d.nicks.end(), c.nicks.begin(), c.nicks.end());
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.err);
        for (const std::string& g : c.gone) EXPECT_EQ(nick_find(g), nullptr) << g;
    }
    // The load is repeated outside the table because each load empties the store first: checking
    // Fan here does not depend on which case ran last.
    SirvData d = minimal(SirvFamily::auspice);
    d.nicks.push_back(forbidden);
    d.nicks.push_back(linked("Fan", "Banned", 1));
    ASSERT_FALSE(load(d).fatal);
    NickInfo* fan = nick_find("Fan");
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->nickgroup, 0u);
    EXPECT_FALSE(fan->last_usermask);
}

TEST(SirvNick, AuspiceLinkJoinsTheMastersGroupAndKeepsItsOwn) {
    // Starts without the Owner of minimal(), so the group count further down covers these three
    // nicknames alone.
    SirvData d = sirv_data(SirvFamily::auspice);
    SirvNick master = nick("Master");
    master.last_usermask = "master@home";
    master.run = 0;
    d.nicks.push_back(master);
    SirvNick alias = nick("Alias");
    alias.flags = 0x800000;
    alias.last_usermask = "master";  // the name is looked up without regard to case
    alias.access = {"alias@*"};
    alias.run = 1;
    d.nicks.push_back(alias);
    // Read last, so walked first: its one lookup finds Alias still linked.
    SirvNick chain = nick("Chain");
    // Links resolve in one step, without following a chain. Chain is handled while Alias still
    // holds the name "master" and has no group, and copies exactly that. Only afterwards does
    // Alias receive Master's group and user mask. Walking the records in the other order would
    // give Chain different values.
    chain.flags = 0x800000;
    chain.last_usermask = "Alias";
    chain.run = 2;
    d.nicks.push_back(chain);
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");

    NickInfo* m = nick_find("Master");
    NickInfo* a = nick_find("Alias");
    NickInfo* c = nick_find("Chain");
    ASSERT_TRUE(m && a && c);
    EXPECT_EQ(a->nickgroup, m->nickgroup);
    EXPECT_EQ(a->last_usermask, "master@home");
    NickGroupInfo* mg = nickgroup_find(m->nickgroup);
    ASSERT_TRUE(mg);
    // The master stays first and the link is appended behind it.
    EXPECT_EQ(nick_names(*mg), (std::vector<std::string>{"Master", "Alias"}));
    // The group first made for Alias stays, with its own access list.
    ASSERT_EQ(store().groups.size(), 3u);
    // Alias now points to Master's group, so its first group cannot be reached through the
    // nickname and has to be searched for among all groups. That leaves Alias listed in two
    // groups.
    bool alias_group = false;
    for (const NickGroupInfo& g : store().groups) {
        if (nick_names(g) == std::vector<std::string>{"Alias"}) {
            alias_group = true;
            EXPECT_EQ(g.access, std::vector<std::string>{"alias@*"});
        }
    }
    EXPECT_TRUE(alias_group);
    // Chain took Alias's user mask (the name "master") but no group.
    EXPECT_EQ(c->nickgroup, 0u);
    EXPECT_EQ(c->last_usermask, "master");
}

// Nulls are placed inside each list to show that they keep their position: a skipped entry would
// move the later ones forward and change the sizes.
TEST(SirvNick, AuspiceAutoJoinAndMemos) {
    SirvData d = minimal(SirvFamily::auspice);
    d.nicks[0].ajoin = {"#one", std::nullopt, "#three"};
    // Not checked directly; these strings have to be passed over correctly for the nickname After
    // to load.
    d.nicks[0].counted = {"x", "y"};
    d.nicks[0].memos = {"first", std::nullopt, "third"};
    d.nicks[0].access = {std::nullopt, "m"};
    d.nicks.push_back(nick("After"));
    ::setenv("CARRYOVER_NOW", "1234567", 1);
    // The environment variable pins the current time, which becomes the time of the memos. It is
    // removed again before the first ASSERT, since a failing ASSERT returns at once and would
    // leave the fixed time in place for later tests.
    LoadResult r = load(d);
    ::unsetenv("CARRYOVER_NOW");
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // Null names are kept as empty texts.
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#one", "", "#three"}));
    EXPECT_EQ(ng->access, (std::vector<std::string>{"", "m"}));
    ASSERT_EQ(ng->memos.memos.size(), 3u);
    // Apart from the text, the fields of a memo are filled in by the loader: numbers count from 1,
    // the time is that of the load and the sender is the nickname that owns the memo. The null
    // memo in the middle uses up number 2 as well.
    for (std::size_t i = 0; i < 3; ++i) {
        const Memo& m = ng->memos.memos[i];
        EXPECT_EQ(m.number, i + 1);
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.time, 1234567);
        EXPECT_EQ(m.sender, "Owner");
    }
    EXPECT_EQ(ng->memos.memos[0].text, "first");
    // Unlike the null names above, a null memo text stays null.
    EXPECT_FALSE(ng->memos.memos[1].text);
    EXPECT_EQ(ng->memos.memos[2].text, "third");
    ASSERT_TRUE(nick_find("After"));
}

// Values just inside and just outside each accepted range: 5 to 8 for SirvNET, 6 alone for
// Auspice, 5 alone for Bolivia. 0xFFFFFFFF would be -1 if taken as signed and must not slip under
// an upper limit.
TEST(SirvNick, VersionWords) {
    struct Case {
        SirvFamily family;
        std::uint32_t version;
        bool accepted;
    };
    const Case cases[] = {
        {SirvFamily::sirv, 4, false},    {SirvFamily::sirv, 5, true},     {SirvFamily::sirv, 8, true},
        {SirvFamily::sirv, 9, false},    {SirvFamily::auspice, 5, false}, {SirvFamily::auspice, 6, true},
        {SirvFamily::auspice, 7, false}, {SirvFamily::bolivia, 4, false}, {SirvFamily::bolivia, 5, true},
        {SirvFamily::bolivia, 6, false}, {SirvFamily::sirv, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        d.nick_version = c.version;
        LoadResult r = load(d);
        // DIR stands for the scratch directory, whose real path changes from load to load. An
        // accepted version must give no fatal message at all, so the optionals are compared whole.
        EXPECT_EQ(r.fatal, c.accepted ? std::nullopt : std::optional<std::string>("Wrong version number on DIR/nick.db\n"))
            << family_name(c.family) << " " << c.version;
    }
}

TEST(SirvNick, CountsBeyondTheFileAreReadErrors) {
    struct Case {
        const char* what;
        SirvFamily family;
        // Sets the count written to the file while the list keeps its two strings, so the two
        // disagree.
        void (*change)(SirvNick&);
    };
    // Three kinds of wrong count: the largest 32-bit value; 0x80000000, with which a signed loop
    // would read nothing and go on as if the list were empty; and 3000, plausible in itself but
    // more than the file holds.
    const Case cases[] = {
        {"access count", SirvFamily::sirv, [](SirvNick& n) { n.access_count = 0xFFFFFFFF; }},
        {"access count, negative as signed", SirvFamily::bolivia, [](SirvNick& n) { n.access_count = 0x80000000; }},
        {"access count past the end", SirvFamily::auspice, [](SirvNick& n) { n.access_count = 3000; }},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        d.nicks[0].access = {"a", "b"};
        c.change(d.nicks[0]);
        EXPECT_EQ(load(d).fatal, "Read error on DIR/nick.db\n") << c.what;
    }
    // Auspice's three counts of its block, each set far past the end.
    const std::string good = file_of(minimal(SirvFamily::auspice), "nick.db");
    for (std::size_t field : {32u, 40u, 48u}) {
        std::string damaged = good;
        std::size_t at = 4 + 1 + 132 + field;  // version, introducing byte, record
        // With block offset 32 this overwrites bytes 169 to 172; with 40 and 48 it starts at 177
        // and 185. Read as little-endian, the four bytes are 0x7FFFFFFF, the largest positive
        // signed value, so a check for negative counts alone would not catch it. None of them is
        // zero, so the C string supplies all four.
        damaged.replace(at, 4, "\xff\xff\xff\x7f");
        EXPECT_EQ(load_with(minimal(SirvFamily::auspice), "nick.db", damaged).fatal,
                  std::string("Read error on DIR/nick.db\n"))
            << "block offset " << field;
    }
}

TEST(SirvNick, RecordCutShortReadsAsZerosThenTheNextReadFails) {
    struct Case {
        SirvFamily family;
        std::size_t keep;  // bytes of the record and block kept
        const char* fatal;
    };
    // The cuts fall at the very start, inside the record and, for Auspice at 132 + 30, inside the
    // block that follows it. Bolivia's 131 is one byte short of 132. The message depends on what
    // is read next, not on the cut itself.
    const Case cases[] = {
        // SirvNET and Bolivia always read the user mask next.
        {SirvFamily::sirv, 50, "Read error on DIR/nick.db\n"},
        {SirvFamily::sirv, 140, "Read error on DIR/nick.db\n"},
        {SirvFamily::bolivia, 131, "Read error on DIR/nick.db\n"},
        // Auspice's zeros say no string follows: the next run byte is missing.
        {SirvFamily::auspice, 0, "DIR/nick.db is corrupt, aborting.\n"},
        {SirvFamily::auspice, 100, "DIR/nick.db is corrupt, aborting.\n"},
        {SirvFamily::auspice, 132 + 30, "DIR/nick.db is corrupt, aborting.\n"},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        // With both texts null, the part of an Auspice record that survives the cut announces no
        // string either. Otherwise a kept presence field could ask for one and end in a read error
        // instead.
        d.nicks[0].last_usermask = std::nullopt;
        d.nicks[0].last_realname = std::nullopt;
        std::string file = file_of(d, "nick.db");
        // The 5 bytes in front are the version word and the byte that introduces the record; keep
        // counts from there, so 0 leaves a file of 5 bytes.
        LoadResult r = load_with(d, "nick.db", file.substr(0, 5 + c.keep));
        EXPECT_EQ(r.fatal, std::string(c.fatal)) << family_name(c.family) << " " << c.keep;
    }
}

TEST(SirvNick, RunBytes) {
    const std::string good = file_of(minimal(SirvFamily::sirv), "nick.db");
    std::string bad_byte = good;
    // Index 4 is the first byte after the version word, where a byte says whether a record
    // follows. A value of 2 must be refused there, not taken for "a record follows" because it is
    // not zero.
    bad_byte[4] = 2;
    EXPECT_EQ(load_with(minimal(SirvFamily::sirv), "nick.db", bad_byte).fatal, "DIR/nick.db is corrupt, aborting.\n");
    // Removes the byte that closes the last run. A missing run byte is reported with the same
    // message as a wrong one, not as a read error.
    EXPECT_EQ(load_with(minimal(SirvFamily::sirv), "nick.db", good.substr(0, good.size() - 1)).fatal,
              "DIR/nick.db is corrupt, aborting.\n");
    // Nothing after the last run is read.
    EXPECT_FALSE(load_with(minimal(SirvFamily::sirv), "nick.db", good + "junk").fatal);
}

}  // namespace
