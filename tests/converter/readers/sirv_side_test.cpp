// memo.db, the operator lists, akill.db, trigger.db and Bolivia's line
// bans; the load sequences and the family check of the shared loaders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

using namespace sirv_testing;
using testing_support::TempDir;

// The time is derived from the number, so memo 5 carries time 1005 and a test can tell which
// record a time came from.
SirvMemo memo(const char* sender, std::uint32_t number, std::uint32_t flags, Text text) {
    SirvMemo m;
    m.sender = sender;
    m.number = number;
    m.time = 1000 + number;
    m.flags = flags;
    m.text = std::move(text);
    return m;
}

// Leaves the run at its default. Tests that depend on the order of boxes or on byte offsets in the
// file set the run themselves.
SirvMemoBox box(const char* nick, std::vector<SirvMemo> memos) {
    SirvMemoBox b;
    b.nick = nick;
    b.memos = std::move(memos);
    return b;
}

TEST(SirvMemo, FlagsPerFamily) {
    struct Case {
        SirvFamily family;
        std::uint32_t flags;
        std::int16_t expected;
    };
    // For Auspice, bit 0x0001 is kept and a clear 0x0008 turns into 0x0002: 0x0001 gives 3, 0x0009
    // gives 1 and 0x0008 gives 0. The other two families keep just 0x0001. The rows 0xFFF6 and
    // 0xFFFE set the unrelated bits to show that they are dropped.
    const Case cases[] = {
        {SirvFamily::auspice, 0x0000, 0x0002}, {SirvFamily::auspice, 0x0009, 0x0001},
        {SirvFamily::auspice, 0x0001, 0x0003}, {SirvFamily::auspice, 0x0008, 0x0000},
        {SirvFamily::auspice, 0xFFF6, 0x0002}, {SirvFamily::sirv, 0x0000, 0x0000},
        {SirvFamily::sirv, 0x0009, 0x0001},    {SirvFamily::bolivia, 0x0001, 0x0001},
        {SirvFamily::bolivia, 0xFFFE, 0x0000},
    };
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        d.memo_boxes = {box("Owner", {memo("Bob", 1, c.flags, "hi")})};
        ASSERT_FALSE(load(d).fatal);
        const auto& memos = nickgroup_of_nick("Owner")->memos.memos;
        ASSERT_EQ(memos.size(), 1u);
        EXPECT_EQ(memos[0].flags, c.expected) << family_name(c.family) << " " << c.flags;
    }
}

TEST(SirvMemo, FieldsExtraStringsAndUnknownNicknames) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        SirvData d = minimal(family);
        // This limit belongs to the nickname record. It is set to an unusual value so that the
        // check at the end can show that loading memos leaves it alone.
        d.nicks[0].memomax = 7;
        d.nicks.push_back(nick("Bob"));
        // The 40-character sender is longer than the field and must come back as its first 32
        // characters. The second memo has no text at all, which has to stay distinct from an empty
        // one.
        std::vector<SirvMemo> memos = {memo(std::string(40, 's').c_str(), 5, 1, "first"),
                                       memo("Carol", 9, 0, std::nullopt)};
        // The extra string follows the text in the file, so the reader has to consume it although
        // it keeps nothing of it. If it did not, Carol's memo and the later boxes would be read
        // from the wrong position.
        memos[0].extra = "dropped after the text";
        // A box for a nickname that does not exist is dropped without a warning. It stands between
        // Owner and Bob, so Bob's memo arrives intact only if the whole box, extra string
        // included, was read past.
        SirvMemoBox stranger = box("Nobody", {memo("Owner", 1, 0, "lost")});
        stranger.memos[0].extra = "also lost";
        d.memo_boxes = {box("Owner", memos), stranger, box("Bob", {memo("Owner", 3, 1, "to bob")})};
        for (auto& b : d.memo_boxes) b.run = 0;  // in the order given
        LoadResult r = load(d);
        // The streamed part is evaluated only when the assertion fails, which is just when fatal
        // holds a value, so the dereference is valid. The same pattern is used in the tests below.
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_EQ(ng->memos.memos.size(), 2u);
        const Memo& m = ng->memos.memos[0];
        EXPECT_EQ(m.number, 5u);
        EXPECT_EQ(m.time, 1005);
        EXPECT_EQ(m.sender, std::string(32, 's'));
        EXPECT_EQ(m.text, "first");
        EXPECT_EQ(ng->memos.memos[1].number, 9u);
        EXPECT_EQ(ng->memos.memos[1].sender, "Carol");
        EXPECT_FALSE(ng->memos.memos[1].text);
        EXPECT_EQ(ng->memos.memomax, 7);  // not changed by memo.db
        const auto& bob = nickgroup_of_nick("Bob")->memos.memos;
        ASSERT_EQ(bob.size(), 1u);
        EXPECT_EQ(bob[0].text, "to bob");
    }
}

TEST(SirvMemo, BoxReplacesWhatTheGroupHeld) {
    // Auspice: memos of nick.db, then two boxes for nicknames of one group.
    SirvData d = minimal(SirvFamily::auspice);
    d.nicks[0].memos = {"from nick.db"};
    SirvNick alias = nick("Alias");
    // With this flag the record is a link and last_usermask names its target, so Alias falls into
    // Owner's nickgroup and both boxes reach the same memo list.
    alias.flags = 0x800000;
    alias.last_usermask = "Owner";
    d.nicks.push_back(alias);
    d.memo_boxes = {box("Owner", {memo("A", 1, 0, "one"), memo("A", 2, 0, "two")}),
                    box("Alias", {memo("B", 1, 0, "later")})};
    // The runs fix the order in the file, Owner's box before Alias's. The outcome depends on it,
    // because the box read last is the one that stays.
    d.memo_boxes[0].run = 0;
    d.memo_boxes[1].run = 1;
    ASSERT_FALSE(load(d).fatal);
    const auto& memos = nickgroup_of_nick("Owner")->memos.memos;
    ASSERT_EQ(memos.size(), 1u);
    EXPECT_EQ(memos[0].text, "later");

    // The nickname record still carries its own memo here, so an empty result shows that a box
    // without memos also replaces what was there.
    d.memo_boxes = {box("Owner", {})};
    ASSERT_FALSE(load(d).fatal);
    EXPECT_TRUE(nickgroup_of_nick("Owner")->memos.memos.empty());
}

TEST(SirvMemo, DamagedFiles) {
    SirvData d = minimal(SirvFamily::sirv);
    d.memo_boxes = {box("Owner", {memo("A", 1, 0, "one")})};
    // Run 0 puts the box directly behind the 4-byte version and the first run byte. The offsets
    // written as 4 + 1 + n below rely on that.
    d.memo_boxes[0].run = 0;
    const std::string good = file_of(d, "memo.db");
    struct Case {
        const char* what;
        std::string content;
        const char* fatal;
    };
    std::string huge = good;
    // The memo count lies 40 bytes into the box record. With all its bits set it asks for far more
    // memos than the file holds.
    huge.replace(4 + 1 + 40, 4, "\xff\xff\xff\xff");
    std::string bad_run = good;
    // Byte 4 is the first run byte, right behind the version word. The value 7 is not accepted
    // there.
    bad_run[4] = 7;
    // Two different failures are told apart: data that ends inside a memo or its text is a read
    // error, while a missing or unexpected run byte makes the file corrupt.
    const Case cases[] = {
        {"count past the end", huge, "Read error on DIR/memo.db\n"},
        {"bad run byte", bad_run, "DIR/memo.db is corrupt, aborting.\n"},
        // The box record cut before its count: the count reads as 0, and the
        // next run byte is missing.
        {"box cut before the count", good.substr(0, 4 + 1 + 30), "DIR/memo.db is corrupt, aborting.\n"},
        {"memo record cut", good.substr(0, 4 + 1 + 64 + 20), "Read error on DIR/memo.db\n"},
        {"text cut", good.substr(0, 4 + 1 + 128 + 3), "Read error on DIR/memo.db\n"},
        {"last run byte missing", good.substr(0, good.size() - 1), "DIR/memo.db is corrupt, aborting.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_with(d, "memo.db", c.content).fatal, std::string(c.fatal)) << c.what;
}

TEST(SirvSideFiles, VersionWords) {
    struct Case {
        SirvFamily family;
        const char* file;
        // A pointer to member lets one loop set the version field of whichever file the row is
        // about.
        std::uint32_t SirvData::*version;
        // Both ends are inclusive.
        std::uint32_t lowest, highest;
    };
    // SirvNET files are accepted over the range 5 to 8, while Auspice takes exactly 6 and Bolivia
    // exactly 5. The Auspice admin.db is the exception with a version of its own, 1.
    const Case cases[] = {
        {SirvFamily::sirv, "memo.db", &SirvData::memo_version, 5, 8},
        {SirvFamily::auspice, "memo.db", &SirvData::memo_version, 6, 6},
        {SirvFamily::bolivia, "memo.db", &SirvData::memo_version, 5, 5},
        {SirvFamily::sirv, "akill.db", &SirvData::akill_version, 5, 8},
        {SirvFamily::auspice, "akill.db", &SirvData::akill_version, 6, 6},
        {SirvFamily::bolivia, "akill.db", &SirvData::akill_version, 5, 5},
        {SirvFamily::sirv, "trigger.db", &SirvData::trigger_version, 5, 8},
        {SirvFamily::auspice, "trigger.db", &SirvData::trigger_version, 6, 6},
        {SirvFamily::bolivia, "trigger.db", &SirvData::trigger_version, 5, 5},
        {SirvFamily::sirv, "os_sa.db", &SirvData::os_sa_version, 5, 8},
        {SirvFamily::sirv, "os_sop.db", &SirvData::os_sop_version, 5, 8},
        {SirvFamily::auspice, "admin.db", &SirvData::admin_version, 1, 1},
        {SirvFamily::bolivia, "gline.db", &SirvData::lines_version, 5, 5},
    };
    for (const Case& c : cases) {
        // Probes both ends of the range and the value next to each: 5 to 8 gives 4, 5, 8 and 9.
        // Where one version is accepted, as with 6, the probes are 5, 6, 6 and 7.
        for (std::uint32_t v : {c.lowest - 1, c.lowest, c.highest, c.highest + 1}) {
            SCOPED_TRACE(testing::Message() << family_name(c.family) << " " << c.file << " " << v);
            SirvData d = minimal(c.family);
            // The member access c.version binds before the .* operator, so this sets the field
            // that the row points to in d.
            d.*c.version = v;
            LoadResult r = load(d);
            if (v >= c.lowest && v <= c.highest) {
                EXPECT_FALSE(r.fatal) << *r.fatal;
            } else if (c.version == &SirvData::lines_version) {
                // All three line files carry it: the first one read refuses.
                EXPECT_EQ(r.fatal, std::string("Wrong version number on DIR/gline.db\n"));
            } else {
                EXPECT_EQ(r.fatal, "Wrong version number on DIR/" + std::string(c.file) + "\n");
            }
        }
    }
    // Changing lines_version makes gline.db fail first, so the loop above cannot reach the check
    // in these two files. Here just one file is replaced and the others stay valid. The two zero
    // bytes are a record count of 0.
    for (const char* file : {"qline.db", "zline.db"}) {
        for (std::uint32_t v : {4u, 6u}) {
            SirvData d = minimal(SirvFamily::bolivia);
            EXPECT_EQ(load_with(d, file, with_version(v, std::string(2, '\0'))).fatal,
                      "Wrong version number on DIR/" + std::string(file) + "\n")
                << file << " " << v;
        }
    }
}

TEST(SirvOperLists, SirvNetListsGrantAdministratorAndOperator) {
    SirvData d = minimal(SirvFamily::sirv);
    // "Plain" appears in neither list and shows that nobody gains a privilege by accident.
    for (const char* n : {"Sa", "Sop", "Both", "Plain"}) d.nicks.push_back(nick(n));
    // The list mixes in an absent entry and an unknown nickname, which are passed over without a
    // warning. "both" in lower case still has to find the nickname Both.
    d.os_sa = {"Sa", std::nullopt, "Nobody", "both"};
    // Both is already an administrator when this list is read, and Sop is named twice. Neither may
    // change the outcome.
    d.os_sop = {"Sop", "Both", "Sop"};
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nickgroup_of_nick("Sa")->os_priv, OS_PRIV_SERVICES_ADMIN);
    EXPECT_EQ(nickgroup_of_nick("Sop")->os_priv, OS_PRIV_SERVICES_OPER);
    EXPECT_EQ(nickgroup_of_nick("Both")->os_priv, OS_PRIV_SERVICES_ADMIN);  // never lowered by os_sop.db
    EXPECT_EQ(nickgroup_of_nick("Plain")->os_priv, 0);
}

TEST(SirvOperLists, AuspiceAdminFlags) {
    struct Case {
        std::uint32_t flags;
        std::int16_t os_priv;
    };
    // Bit 0x0004 grants administrator and 0x0002 operator, and the higher one wins when both are
    // set. 0xFFF9 has all the other low 16 bits set and still grants nothing.
    const Case cases[] = {{0x0004, OS_PRIV_SERVICES_ADMIN}, {0x0002, OS_PRIV_SERVICES_OPER},
                          {0x0006, OS_PRIV_SERVICES_ADMIN}, {0x0001, 0},
                          {0xFFF9, 0},                      {0, 0}};
    for (const Case& c : cases) {
        SirvData d = minimal(SirvFamily::auspice);
        // The string lists have absent entries in the middle and at the end, which the reader must
        // step over to reach the next record. The second record has administrator rights but no
        // nickname, so there is nobody to give them to and the load goes on.
        d.admins = {{"Owner", {"x", std::nullopt, "z"}, {"c1", std::nullopt}, c.flags},
                    {std::nullopt, {"no nickname"}, {}, 0x0004}};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(nickgroup_of_nick("Owner")->os_priv, c.os_priv) << std::hex << c.flags;
    }
    // A privilege is never lowered: an administrator listed again as operator.
    SirvData d = minimal(SirvFamily::auspice);
    // The second record spells the nickname in capitals, so it must reach the same nickgroup
    // before the rule about not lowering can apply.
    d.admins = {{"Owner", {}, {}, 0x0004}, {"OWNER", {}, {}, 0x0002}};
    ASSERT_FALSE(load(d).fatal);
    EXPECT_EQ(nickgroup_of_nick("Owner")->os_priv, OS_PRIV_SERVICES_ADMIN);
}

TEST(SirvOperLists, DamagedAdminFile) {
    SirvData d = minimal(SirvFamily::auspice);
    d.admins = {{"Owner", {}, {"c"}, 0x0004}};
    const std::string good = file_of(d, "admin.db");
    std::string huge = good;
    // The explicit length is needed because the literal starts with a NUL: taken as a C string it
    // would be empty, and the four bytes would be removed instead of overwritten.
    huge.replace(4 + 1 + 28, 4, "\x00\x00\x00\x10", 4);
    EXPECT_EQ(load_with(d, "admin.db", huge).fatal, std::string("Read error on DIR/admin.db\n"));
    // Cut before the nickname's presence field: the zeros name no string, and
    // the run byte is missing.
    EXPECT_EQ(load_with(d, "admin.db", good.substr(0, 4 + 1 + 8)).fatal,
              std::string("DIR/admin.db is corrupt, aborting.\n"));
    EXPECT_EQ(load_with(d, "admin.db", good.substr(0, 4 + 1 + 44 + 1)).fatal,
              std::string("Read error on DIR/admin.db\n"));
}

TEST(SirvAkill, RecordsInReverseOrder) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        SirvData d = minimal(family);
        // The last two rows hold the edge cases: a name of 40 characters that is cut to 32, absent
        // against empty reasons, and a time of 0xFFFFFFFF that reads as -1 in a signed field.
        d.akills = {{"Oper", 10, 20, "*@a", "first"},
                    {std::string(40, 'w'), 30, 0, std::nullopt, std::nullopt},
                    {"", 0xFFFFFFFF, 5, "*@c", ""}};
        ASSERT_FALSE(load(d).fatal);
        auto ak = masks(MD_AKILL);
        // The three records come back last first, so the first row of the table is ak[2] and the
        // last is ak[0].
        ASSERT_EQ(ak.size(), 3u);
        EXPECT_EQ(ak[2]->mask, "*@a");
        EXPECT_EQ(ak[2]->reason, "first");
        EXPECT_EQ(ak[2]->who, "Oper");
        EXPECT_EQ(ak[2]->time, 10);
        EXPECT_EQ(ak[2]->expires, 20);
        EXPECT_EQ(ak[2]->num, 0);
        EXPECT_FALSE(ak[1]->mask);  // kept without a mask
        EXPECT_FALSE(ak[1]->reason);
        EXPECT_EQ(ak[1]->who, std::string(32, 'w'));
        EXPECT_EQ(ak[0]->time, -1);
        // An empty reason stays an empty string, unlike the absent one in ak[1].
        EXPECT_EQ(ak[0]->reason, "");
    }
}

TEST(SirvTrigger, LimitsAndFixedFields) {
    struct Case {
        std::int32_t limit;
        std::int16_t expected;
    };
    // The limit is 32 bits wide in the file and 16 bits signed in the store, so larger values are
    // capped at 32767. 32768 is the first that needs it, as plain truncation would turn it into
    // -32768. Zero and -1 pass through unchanged.
    const Case cases[] = {{40000, 32767}, {5, 5}, {32767, 32767}, {32768, 32767}, {0, 0}, {-1, -1}};
    for (const Case& c : cases) {
        SirvData d = minimal(SirvFamily::bolivia);
        d.triggers = {{c.limit, "Oper", "*@host"}, {1, "", std::nullopt}};
        ::setenv("CARRYOVER_NOW", "4242", 1);
        // The load has to run while CARRYOVER_NOW is set, since the time of a trigger is taken
        // from it. The variable is removed before the assertions, because a failed ASSERT returns
        // at once and would leave it set for later tests.
        LoadResult r = load(d);
        ::unsetenv("CARRYOVER_NOW");
        ASSERT_FALSE(r.fatal) << *r.fatal;
        auto tr = masks(MD_EXCEPTION);
        ASSERT_EQ(tr.size(), 2u);
        EXPECT_EQ(tr[1]->limit, c.expected) << c.limit;
        EXPECT_EQ(tr[1]->mask, "*@host");
        EXPECT_EQ(tr[1]->who, "Oper");
        // The trigger data holds a limit, a name and a mask. The reason, expiry and number checked
        // here are fixed values, the same for each limit tried.
        EXPECT_EQ(tr[1]->reason, "(unknown)");
        EXPECT_EQ(tr[1]->time, 4242);
        EXPECT_EQ(tr[1]->expires, 0);
        EXPECT_EQ(tr[1]->num, 0);
        // A trigger without a mask still takes its place in the list. As with autokills the order
        // is reversed, so the second record is tr[0].
        EXPECT_FALSE(tr[0]->mask);
    }
}

TEST(BoliviaLines, GlinesQlinesAndZlines) {
    SirvData d = minimal(SirvFamily::bolivia);
    // The second line ban lacks all three strings. Mask and reason stay absent, but the name of
    // the setter is replaced by "<unknown>".
    d.glines = {{"*sub7*", "Trojan", "Bob"}, {std::nullopt, std::nullopt, std::nullopt}};
    // A Q-line is given as a mask alone, so reason and setter are filled with the same fixed texts
    // for both entries, even the one whose mask is absent.
    d.qlines = {"*Serv", std::nullopt};
    d.zlines = {{"10.0.0.*", "Proxies", std::nullopt}};
    ASSERT_FALSE(load(d).fatal);
    auto g = masks(MD_SGLINE);
    ASSERT_EQ(g.size(), 2u);
    // Reversed like the other lists, so the first record written is g[1].
    EXPECT_EQ(g[1]->mask, "*sub7*");
    EXPECT_EQ(g[1]->reason, "Trojan");
    EXPECT_EQ(g[1]->who, "Bob");
    EXPECT_EQ(g[1]->time, 0);
    EXPECT_EQ(g[1]->expires, 0);
    EXPECT_FALSE(g[0]->mask);
    EXPECT_FALSE(g[0]->reason);
    EXPECT_EQ(g[0]->who, "<unknown>");
    auto q = masks(MD_SQLINE);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1]->mask, "*Serv");
    EXPECT_FALSE(q[0]->mask);
    for (MaskData* m : q) {
        EXPECT_EQ(m->reason, "Unknown (imported from Bolivia IRC Services)");
        EXPECT_EQ(m->who, "<unknown>");
    }
    auto z = masks(MD_SZLINE);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0]->mask, "10.0.0.*");
    EXPECT_EQ(z[0]->reason, "Proxies");
    EXPECT_EQ(z[0]->who, "<unknown>");
}

TEST(SirvSideFiles, CountsOfTheListFiles) {
    struct Case {
        SirvFamily family;
        const char* file;
    };
    const Case cases[] = {{SirvFamily::sirv, "os_sa.db"},    {SirvFamily::sirv, "os_sop.db"},
                          {SirvFamily::sirv, "akill.db"},    {SirvFamily::auspice, "trigger.db"},
                          {SirvFamily::bolivia, "gline.db"}, {SirvFamily::bolivia, "qline.db"},
                          {SirvFamily::bolivia, "zline.db"}};
    for (const Case& c : cases) {
        SirvData d = minimal(c.family);
        // The version must be one that the family accepts. Otherwise the load would stop at the
        // version check and not get as far as the count.
        std::uint32_t version = c.family == SirvFamily::bolivia ? 5 : c.family == SirvFamily::auspice ? 6 : 8;
        // Negative counts read no records; a count past the end is a read error.
        for (const char* count : {"\x80\x00", "\xff\xff", "\x00\x00"}) {
            // The count is a signed 16-bit number with the high byte first, so "\x80\x00" is
            // -32768 and "\xff\xff" is -1. The length 2 is passed because "\x00\x00" would
            // otherwise become an empty string.
            LoadResult r = load_with(d, c.file, with_version(version, std::string(count, 2)));
            EXPECT_FALSE(r.fatal) << c.file << ": " << r.fatal.value_or("");
        }
        // 32767 is the largest positive count, and no record follows it.
        LoadResult r = load_with(d, c.file, with_version(version, std::string("\x7f\xff", 2)));
        EXPECT_EQ(r.fatal, "Read error on DIR/" + std::string(c.file) + "\n");
    }
}

TEST(SirvLoad, VerboseNamesEachFileInOrder) {
    struct Case {
        SirvFamily family;
        const char* messages;
    };
    const Case cases[] = {
        {SirvFamily::sirv,
         "Loading nick.db...\nLoading chan.db...\nLoading memo.db...\nLoading os_sa.db...\n"
         "Loading os_sop.db...\nLoading akill.db...\nLoading trigger.db...\n"},
        {SirvFamily::auspice,
         "Loading nick.db...\nLoading chan.db...\nLoading memo.db...\nLoading admin.db...\n"
         "Loading akill.db...\nLoading trigger.db...\n"},
        {SirvFamily::bolivia,
         "Loading nick.db...\nLoading chan.db...\nLoading memo.db...\nLoading akill.db...\n"
         "Loading trigger.db...\nLoading gline.db...\nLoading qline.db...\nLoading zline.db...\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sirv_write(dir.path().string(), minimal(c.family));
        // Level 0 prints nothing. The same directory is then loaded at level 1, so the messages
        // can come only from the verbosity.
        LoadResult quiet = load_dir(c.family, dir.path().string(), 0);
        ASSERT_FALSE(quiet.fatal);
        EXPECT_EQ(quiet.err, "");
        LoadResult r = load_dir(c.family, dir.path().string(), 1);
        ASSERT_FALSE(r.fatal);
        EXPECT_EQ(r.err, c.messages) << family_name(c.family);
    }
}

TEST(SirvLoad, RejectsOptionsAndNeedsEveryFile) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        TempDir dir;
        sirv_write(dir.path().string(), minimal(family));
        // The first element takes the place of the program name. Of the two unknown options the
        // first one is reported, and it ends the load.
        LoadResult r = load_dir(family, dir.path().string(), 0, {"carryover", "-x", "-y"});
        EXPECT_EQ(r.fatal, std::string("Unrecognized option -x\n"));
        for (const std::string& name : sirv_files(family)) {
            if (name == "jupenick.db") continue;  // only detection looks at it
            // A complete set is written anew for each name, so exactly one file is missing in each
            // load and the message must name that one.
            TempDir missing;
            sirv_write(missing.path().string(), minimal(family));
            std::filesystem::remove(missing.path() / name);
            EXPECT_EQ(load_dir(family, missing.path().string()).fatal,
                      "Can't open DIR/" + name + " for reading: No such file or directory\n");
        }
    }
    TempDir dir;
    SirvData d = minimal(SirvFamily::bolivia);
    sirv_write(dir.path().string(), d);
    // Bolivia loads without this file although it is part of the set written for the family.
    std::filesystem::remove(dir.path() / "jupenick.db");
    EXPECT_FALSE(load_dir(SirvFamily::bolivia, dir.path().string()).fatal);
}

TEST(SirvLoad, SharedLoadersRefuseAnUnknownFamily) {
    TempDir dir;
    sirv_write(dir.path().string(), minimal(SirvFamily::sirv));
    using Loader = void (*)(const std::string&, SirvFamily, std::FILE*);
    // The loaders share one signature and so fit one table. The name beside each is needed for the
    // message, which says which loader refused the type.
    const std::pair<Loader, const char*> loaders[] = {
        {sirv_load_nick, "sirv_load_nick"},   {sirv_load_chan, "sirv_load_chan"},
        {sirv_load_memo, "sirv_load_memo"},   {sirv_load_akill, "sirv_load_akill"},
        {sirv_load_trigger, "sirv_load_trigger"},
    };
    for (auto [load, name] : loaders) {
        for (int type : {3, -1, 100}) {
            // Each call starts from an empty store, so nothing left by an earlier loader can
            // influence it.
            store_reset();
            try {
                load(dir.path().string(), static_cast<SirvFamily>(type), stderr);
                // Reached only when the loader returns normally. The failure is recorded without
                // stopping the loop, so the remaining types and loaders are still tried.
                ADD_FAILURE() << name << " accepted type " << type;
            } catch (const FatalError& e) {
                EXPECT_EQ(std::string(e.what()), "BUG: invalid type " + std::to_string(type) + " to " + name + "()\n");
            }
        }
    }
}

}  // namespace
