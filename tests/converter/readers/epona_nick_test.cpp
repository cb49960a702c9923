// nick.db: groups, passwords of both layouts, aliases and their warnings,
// flag and language mapping, memos.
#include <gtest/gtest.h>

#include <cstring>

#include "converter/store.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"

namespace {

using namespace epona_testing;

// Takes the bytes before the first NUL. When there is none, find gives npos and substr returns the
// whole buffer, so a password that fills its block completely still comes back entire.
std::string pass_text(const Password& p) { return std::string(p.bytes().substr(0, p.bytes().find('\0'))); }

// Checks every byte from the end of the text to the end of the buffer, so bytes left behind a NUL
// are noticed: for "ab\0cd" the text is "ab", and the "cd" after it must have been cleared. The
// loop does not run if the text fills the buffer.
bool pass_tail_zero(const Password& p) {
    std::size_t n = pass_text(p).size();
    for (std::size_t i = n; i < p.size(); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

TEST(EponaNick, NullPasswordBecomesDisplayNickname) {
    EponaData d;
    add_group(d, "Nopass");
    d.groups[0].pass = std::nullopt;
    LoadResult r = load(d);
    // The streamed *r.fatal is evaluated only when the assertion fails, that is, when the optional
    // holds a message.
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: nick `Nopass' has null password.  Setting password to nickname.\n");
    NickGroupInfo* ng = nickgroup_of_nick("Nopass");
    ASSERT_TRUE(ng);
    EXPECT_EQ(pass_text(ng->pass), "Nopass");
}

TEST(EponaNick, PasswordLayoutFollowsVersion) {
    struct Case {
        std::uint32_t version;
        Text pass;
        std::string expected;
    };
    // Version 13 stores the password as a string, and 300 characters are cut to 255. Version 14
    // stores a fixed 32-byte block, where the text ends at the first NUL or at the end of the
    // block. A null password brings a warning and the nickname as password only in the string
    // layout; a block has no way to say null.
    const Case cases[] = {
        {13, "secret", "secret"},
        {13, "", ""},
        {13, std::string(300, 'p'), std::string(255, 'p')},
        {14, "secret", "secret"},
        {14, std::string(32, 'm'), std::string(32, 'm')},  // a full block, no NUL
        {14, std::string("ab\0cd", 5), "ab"},
        {14, std::nullopt, ""},  // an all-zero block: no warning, an empty password
    };
    for (const Case& c : cases) {
        // value_or is needed because one case has a null password, which is reported here as size
        // 0.
        SCOPED_TRACE(testing::Message() << "version " << c.version << " pass size " << c.pass.value_or("").size());
        EponaData d;
        d.nick_version = c.version;
        add_group(d, "Alice", {"Ally"});
        d.groups[0].pass = c.pass;
        d.groups[0].email = "a@example.org";
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        // Looking the group up through the alias also shows that the nickname records after the
        // group were read in step.
        NickGroupInfo* ng = nickgroup_of_nick("Ally");
        ASSERT_TRUE(ng);
        EXPECT_EQ(pass_text(ng->pass), c.expected);
        EXPECT_TRUE(pass_tail_zero(ng->pass));
        EXPECT_EQ(ng->email, "a@example.org");  // the fields after the password line up
    }
}

TEST(EponaNick, VersionsOutsideThirteenAndFourteenAreRefused) {
    // The nearest values on either side of the two accepted versions. DIR stands in the captured
    // message for the temporary directory, whose name differs on each run.
    for (std::uint32_t v : {12u, 15u}) {
        EponaData d = minimal();
        d.nick_version = v;
        LoadResult r = load(d);
        EXPECT_EQ(r.fatal, "Wrong version number on DIR/nick.db\n") << v;
    }
}

TEST(EponaNick, AliasesJoinTheGroupOfTheirDisplayNickname) {
    EponaData d;
    add_group(d, "Alice", {"Alicia", "alice_away"});
    // The input is 0x0105; masked with 0x0006 it leaves 0x0004, the value expected below. Index 0
    // is the display nickname, because add_group puts it before the aliases.
    d.nicks[1].status = 0x0004 | 0x0001 | 0x0100;  // only 0x0002 and 0x0004 are kept
    // The three null strings end up differently: the usermask becomes "@", the real name an empty
    // string, and the quit message stays unset.
    d.nicks[2].last_usermask = std::nullopt;
    d.nicks[2].last_realname = std::nullopt;
    d.nicks[2].last_quit = std::nullopt;
    d.nicks[2].registered = 1000;
    d.nicks[2].last_seen = 2000;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickGroupInfo* ng = nickgroup_of_nick("Alice");
    ASSERT_TRUE(ng);
    std::vector<std::string> nicks;
    for (const auto& n : ng->nicks) nicks.push_back(n.str());
    // The display nickname first; the aliases in the order of the file's runs.
    ASSERT_EQ(nicks.size(), 3u);
    EXPECT_EQ(nicks[0], "Alice");
    EXPECT_EQ(nickgroup_of_nick("Alicia"), ng);
    // The different case is deliberate: nickname lookup must ignore it.
    EXPECT_EQ(nickgroup_of_nick("ALICE_AWAY"), ng);
    EXPECT_EQ(nick_find("Alicia")->status, 0x0004);
    NickInfo* away = nick_find("alice_away");
    EXPECT_EQ(away->last_usermask, "@");
    EXPECT_EQ(away->last_realname, "");
    EXPECT_FALSE(away->last_quit);
    EXPECT_EQ(away->time_registered, 1000);
    EXPECT_EQ(away->last_seen, 2000);
}

TEST(EponaNick, AliasWithoutCoreIsDiscarded) {
    EponaData d = minimal();
    // Built by hand instead of with add_group, so that no group record exists for the display
    // "Nobody".
    EponaNick stray;
    stray.nick = "Stray";
    stray.display = "Nobody";
    d.nicks.push_back(stray);
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: nick alias Stray has no core, discarding\n");
    EXPECT_EQ(nick_find("Stray"), nullptr);
    EXPECT_EQ(store().nicks.size(), 1u);
}

TEST(EponaNick, CoreRecordNamingAnotherDisplayIsWarnedAndKept) {
    EponaData d = minimal();
    // The group record still says "Owner"; only the nickname record disagrees. The nickname has to
    // stay in the group that carries its own name.
    d.nicks[0].display = "Someone";
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: display Someone for nick alias Owner different from nick core\n");
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    EXPECT_EQ(ng->nicks.size(), 1u);
}

TEST(EponaNick, DisplayCaseDifferenceIsNoWarning) {
    EponaData d = minimal();
    d.nicks[0].display = "OWNER";
    LoadResult r = load(d);
    EXPECT_EQ(r.err, "");
}

TEST(EponaNick, ForbiddenDisplayNicknameLosesItsGroupButStaysListed) {
    EponaData d;
    add_group(d, "Spammer");
    d.nicks[0].status = 0x0002;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickInfo* ni = nick_find("Spammer");
    ASSERT_TRUE(ni);
    EXPECT_EQ(ni->status, NS_FORBIDDEN);
    // Group 0 means no group. The link is cut on the nickname's side only: the group record stays
    // in the store and still lists the name.
    EXPECT_EQ(ni->nickgroup, 0u);
    ASSERT_EQ(store().groups.size(), 1u);
    EXPECT_EQ(store().groups.head()->nicks.at(0), "Spammer");
}

TEST(EponaNick, AliasOfForbiddenCoreFindsNoGroup) {
    EponaData d;
    add_group(d, "Spammer", {"Spammer2"});
    d.nicks[0].status = 0x0002;
    // Both records go into the same run so that their order is fixed. The forbidden core has
    // already lost its group when the alias is read, so the alias takes over group number 0 and
    // the lookup fails.
    d.nicks[0].run = 5;  // the core's own record before the alias
    d.nicks[1].run = 5;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickInfo* alias = nick_find("Spammer2");
    // This message ends without a newline, unlike the other warnings tested here.
    EXPECT_EQ(r.err, "Warning: Nick group 0 for nick Spammer2 not found -- program bug?  Output may be corrupt.");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->nickgroup, 0u);
}

TEST(EponaNick, LanguageIndexMapping) {
    // Index 12 moves to 10, while 0, 2, 5 and 9 keep their number. The others, up to the largest
    // 16-bit value, fall back to the default.
    const std::pair<std::uint16_t, std::int16_t> cases[] = {
        {0, 0}, {1, LANG_DEFAULT}, {2, 2}, {5, 5}, {9, 9}, {10, LANG_DEFAULT}, {11, LANG_DEFAULT},
        {12, 10}, {13, LANG_DEFAULT}, {65535, LANG_DEFAULT},
    };
    for (auto [in, out] : cases) {
        EponaData d = minimal();
        d.groups[0].language = in;
        ASSERT_FALSE(load(d).fatal);
        EXPECT_EQ(nickgroup_of_nick("Owner")->language, out) << "language " << in;
    }
}

TEST(EponaNick, GroupFlagsAndPrivilege) {
    struct Case {
        std::uint32_t in;
        std::int32_t flags;
        std::int16_t os_priv;
    };
    // Of the low twelve bits all but 0x0004 are kept, so 0x0FFF gives 0x0FFB. Bits 0x8000 and
    // 0x2000 each give services admin and outrank 0x1000, which alone gives services oper: 0x9000
    // and 0x3000 are both admin. Bit 0x4000 and the upper half have no effect.
    const Case cases[] = {
        {0x0000A000, 0, OS_PRIV_SERVICES_ADMIN},
        {0x00001004, 0, OS_PRIV_SERVICES_OPER},
        {0x00009000, 0, OS_PRIV_SERVICES_ADMIN},
        {0x00003000, 0, OS_PRIV_SERVICES_ADMIN},
        {0x00000FFF, 0x0FFB, 0},
        {0x00000803, 0x0803, 0},
        {0xFFFF0000, 0, 0},
        {0x00004000, 0, 0},
    };
    for (const Case& c : cases) {
        EponaData d = minimal();
        d.groups[0].flags = c.in;
        ASSERT_FALSE(load(d).fatal);
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        EXPECT_EQ(ng->flags, c.flags) << std::hex << c.in;
        EXPECT_EQ(ng->os_priv, c.os_priv) << std::hex << c.in;
    }
}

TEST(EponaNick, GroupFieldsAccessAndMemos) {
    EponaData d = minimal();
    EponaGroup& g = d.groups[0];
    g.email = "o@example.org";
    g.url = "http://o.example.org/";
    g.greet = "dropped";
    // The null entry in the middle keeps its place: three entries are expected, with "b@*" still
    // at index 2.
    g.access = {"*@a.example.org", std::nullopt, "b@*"};
    g.memomax = -1;
    // Only bit 0x0001 of the memo flags survives, so 0x0003 becomes 1 and 0x0002 becomes 0. The
    // second memo has an overlong sender and a null text, which must stay unset.
    g.memos = {{7, 0x0003, 1111, "Sender", "first"},
               {9, 0x0002, 2222, std::string(40, 's'), std::nullopt}};
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    EXPECT_EQ(ng->email, "o@example.org");
    EXPECT_EQ(ng->url, "http://o.example.org/");
    // The greeting must not turn up as the group's info text.
    EXPECT_FALSE(ng->info);
    EXPECT_EQ(ng->channelmax, CHANMAX_DEFAULT);
    ASSERT_EQ(ng->access.size(), 3u);
    EXPECT_EQ(ng->access[0], "*@a.example.org");
    EXPECT_EQ(ng->access[2], "b@*");
    EXPECT_EQ(ng->memos.memomax, -1);
    ASSERT_EQ(ng->memos.memos.size(), 2u);
    EXPECT_EQ(ng->memos.memos[0].number, 7u);
    EXPECT_EQ(ng->memos.memos[0].flags, 1);
    EXPECT_EQ(ng->memos.memos[0].time, 1111);
    EXPECT_EQ(ng->memos.memos[0].sender, "Sender");
    EXPECT_EQ(ng->memos.memos[0].text, "first");
    EXPECT_EQ(ng->memos.memos[1].flags, 0);
    EXPECT_EQ(ng->memos.memos[1].sender, std::string(32, 's'));  // a 32-byte field
    EXPECT_FALSE(ng->memos.memos[1].text);
}

TEST(EponaNick, RunStructureErrors) {
    // An empty nick.db is the version word and 2048 run ends.
    std::string good = file_of(EponaData{}, "nick.db");
    ASSERT_EQ(good.size(), 4u + 2048u);
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
    };
    std::string bad_byte = good;
    // Skips the four bytes of the version word and changes one of the run bytes, which may only be
    // 0 (end of run) or 1 (a record follows).
    bad_byte[4 + 100] = 2;
    // The run byte 1 promises a record, but the file stops before the record is complete. That is
    // reported as a read error, whereas a missing run byte counts as corruption.
    std::string record_cut = good.substr(0, 4) + std::string(1, '\1') + std::string("\0\x05Al", 4);
    const Case cases[] = {
        {"complete", good, std::nullopt},
        {"run byte 2", bad_byte, "DIR/nick.db is corrupt, aborting.\n"},
        {"end where a run byte is due", good.substr(0, 4 + 1500), "DIR/nick.db is corrupt, aborting.\n"},
        {"end inside a record", record_cut, "Read error on DIR/nick.db\n"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        // The whole valid directory is written first and nick.db replaced afterwards, so the
        // outcome depends on that file alone.
        epona_write(dir.path().string(), minimal());
        dir.write("nick.db", c.content);
        LoadResult r = load_dir(dir.path().string());
        // Compares two optionals, so the complete file passes only if no fatal message was
        // captured.
        EXPECT_EQ(r.fatal, c.fatal) << c.what;
    }
}

}  // namespace
