// nick.db: the fields of main and linked nicknames, status and flag bits,
// suspensions, access lists and memos, the resolution of links, versions and
// the run structure.
#include <gtest/gtest.h>

#include <cstring>

#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;

// The exact text expected on stderr, compared as a whole string. StatusBits and
// EncryptionWarningIsPrintedOnce share it, so a change of wording or line break in the reader
// shows up in both.
constexpr const char* encrypted_warning =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n";

// One record with its optional texts left out and its numbers at odd values, so that each default
// and conversion can be told from a plain copy. The stored channel count and limit (3 and 9) are
// not taken over: channelmax must come out as CHANMAX_DEFAULT.
TEST(TrircdNick, FieldsOfAMainNickname) {
    TrircdData d;
    TrircdNick n = main_nick("Alice");
    // The explicit length 5 keeps the NUL inside the string; 5 + 27 bytes fill the 32-byte field
    // exactly. A reader that copied the password as text would stop after "ab".
    n.pass = std::string("ab\0cd", 5) + std::string(27, 'x');  // 32 raw bytes, a NUL inside
    n.url = "http://a.example/";
    n.email = "a@example.org";
    n.last_usermask = std::nullopt;
    n.last_realname = std::nullopt;
    n.last_quit = "bye";
    n.registered = 1000;
    n.last_seen = 0xFFFFFFF0u;
    n.channelcount = 3;
    n.channelmax = 9;
    d.nicks.push_back(n);
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickInfo* ni = nick_find("alice");
    ASSERT_TRUE(ni);
    // An absent user mask becomes "@", a mask with both halves empty, while an absent real name
    // becomes an empty text.
    EXPECT_EQ(ni->last_usermask, "@");
    EXPECT_EQ(ni->last_realname, "");
    EXPECT_EQ(ni->last_quit, "bye");
    EXPECT_FALSE(ni->last_realmask);
    EXPECT_EQ(ni->time_registered, 1000);
    // The time is read as a signed 32-bit value: 0xFFFFFFF0 is 2^32 - 16 and so comes out as -16.
    EXPECT_EQ(ni->last_seen, -16);
    EXPECT_EQ(ni->status, 0);
    NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
    ASSERT_TRUE(ng);
    EXPECT_EQ(ng->pass.bytes(), n.pass);
    // The store's password field is longer than the 32 bytes of the file; what lies behind them
    // must be zeros, not remains of the read.
    for (std::size_t i = 32; i < ng->pass.size(); ++i) ASSERT_EQ(ng->pass[i], 0) << i;
    EXPECT_EQ(ng->url, "http://a.example/");
    EXPECT_EQ(ng->email, "a@example.org");
    EXPECT_EQ(ng->channelmax, CHANMAX_DEFAULT);
    EXPECT_EQ(ng->timezone, TIMEZONE_DEFAULT);
    EXPECT_FALSE(ng->suspendinfo);
    EXPECT_EQ(nicks_of(*ng), std::vector<std::string>{"Alice"});
}

// Sets the status word of a single nickname and checks the three things that depend on it: the
// bits kept, the warning, and whether the provisional group survives.
TEST(TrircdNick, StatusBits) {
    struct Case {
        std::uint16_t status;
        std::int16_t kept;
        bool forbidden;
        bool warned;
    };
    // Bit 0x0001 gives the warning and is dropped, 0x0002 becomes NS_FORBIDDEN, 0x0004 becomes
    // NS_NOEXPIRE and the higher bits are dropped. So 0xFFFC, which is 0xFFF8 with 0x0004, leaves
    // NS_NOEXPIRE alone.
    const Case cases[] = {
        {0x0000, 0, false, false},      {0x0001, 0, false, true},  {0x0002, NS_FORBIDDEN, true, false},
        {0x0004, NS_NOEXPIRE, false, false}, {0xFFF8, 0, false, false}, {0xFFFC, NS_NOEXPIRE, false, false},
        {0xFFFF, NS_FORBIDDEN | NS_NOEXPIRE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        TrircdData d = minimal();
        d.nicks[0].status = c.status;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.warned ? encrypted_warning : "");
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, c.kept);
        // A forbidden nickname's provisional group leaves the store at once.
        EXPECT_EQ(ni->nickgroup == 0, c.forbidden);
        EXPECT_EQ(store().groups.size(), c.forbidden ? 0u : 1u);
    }
}

// All four records carry the encryption bit, the linked one included, yet the expected output
// holds the text a single time.
TEST(TrircdNick, EncryptionWarningIsPrintedOnce) {
    TrircdData d;
    for (const char* n : {"One", "Two", "Three"}) {
        d.nicks.push_back(main_nick(n));
        d.nicks.back().status = 0x0001;
    }
    d.nicks.push_back(linked_nick("Four", "One"));
    d.nicks.back().status = 0x0001;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, encrypted_warning);
}

// Pairs of the flag word in the file and the flags kept in the group. Bits 0x0001, 0x0002 and
// 0x0FF8 stay in place, 0x0004, 0x1000 and 0x40000000 are dropped, and the top bit turns into
// 0x3000. With all bits set the sum is 0x0003 + 0x0FF8 + 0x3000 = 0x3FFB.
TEST(TrircdNick, GroupFlags) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0x00000001, 0x0001}, {0x00000002, 0x0002}, {0x00000004, 0},      {0x00000FF8, 0x0FF8},
        {0x00001000, 0},      {0x40000000, 0},      {0x80000000, 0x3000}, {0xFFFFFFFF, 0x3FFB},
    };
    for (auto [in, out] : cases) {
        TrircdData d = minimal();
        d.nicks[0].flags = in;
        ASSERT_FALSE(load(d).fatal);
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->flags, out) << std::hex << in;
        EXPECT_EQ(ng->os_priv, 0) << std::hex << in;  // privileges come from oper.db only
    }
}

// Loads the same nickname twice, first with a filled suspension and then with one whose fields are
// all empty or zero.
TEST(TrircdNick, SuspensionKeepsItsStoredTime) {
    TrircdData d = minimal();
    d.nicks[0].suspension = TrircdSuspension{std::string(40, 'w'), "Abuse", 5000, 9000};
    d.nicks[0].email = "after@example.org";
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng && ng->suspendinfo);
    EXPECT_EQ(ng->suspendinfo->who, std::string(32, 'w'));  // a 32-byte field
    EXPECT_EQ(ng->suspendinfo->reason, "Abuse");
    EXPECT_EQ(ng->suspendinfo->suspended, 5000);
    EXPECT_EQ(ng->suspendinfo->expires, 9000);

    // A suspension with no name, no reason and zero times still counts as one: the suspendinfo
    // must exist, and the missing reason stays absent instead of turning into an empty text.
    d.nicks[0].suspension = TrircdSuspension{"", std::nullopt, 0, 0};
    ASSERT_FALSE(load(d).fatal);
    // The second load emptied the store, so the group pointer from the first load must be looked
    // up again before use.
    ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng && ng->suspendinfo);
    EXPECT_EQ(ng->suspendinfo->who, "");
    EXPECT_FALSE(ng->suspendinfo->reason);
    EXPECT_EQ(ng->suspendinfo->suspended, 0);
}

// Covers the variable-length parts of a record together with the values -1, 0 and 7 for limits and
// languages, which must pass through unchanged and not be replaced by defaults.
TEST(TrircdNick, AccessMemosAndLanguage) {
    TrircdData d = minimal();
    TrircdNick& n = d.nicks[0];
    n.access = {"*@a.example.org", std::nullopt, "b@*"};
    n.memomax = -1;
    // Of the memo flags just the lowest bit is kept: 0x0003 becomes 1 and 0xFFFE becomes 0. The
    // 40-character sender is cut to its 32-byte field, and the absent text of the second memo
    // stays absent.
    n.memos = {{7, 0x0003, 1111, "Sender", "first"}, {9, 0xFFFE, 2222, std::string(40, 's'), std::nullopt}};
    n.language = -1;
    d.nicks.push_back(main_nick("Second"));
    d.nicks.back().language = 7;
    d.nicks.back().memomax = 0;
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // A null access mask stays in its place as an empty text.
    EXPECT_EQ(ng->access, (std::vector<std::string>{"*@a.example.org", "", "b@*"}));
    EXPECT_EQ(ng->memos.memomax, -1);
    ASSERT_EQ(ng->memos.memos.size(), 2u);
    EXPECT_EQ(ng->memos.memos[0].number, 7u);
    EXPECT_EQ(ng->memos.memos[0].flags, 1);
    EXPECT_EQ(ng->memos.memos[0].time, 1111);
    EXPECT_EQ(ng->memos.memos[0].sender, "Sender");
    EXPECT_EQ(ng->memos.memos[0].text, "first");
    EXPECT_EQ(ng->memos.memos[1].flags, 0);
    EXPECT_EQ(ng->memos.memos[1].sender, std::string(32, 's'));
    EXPECT_FALSE(ng->memos.memos[1].text);
    EXPECT_EQ(ng->language, -1);
    NickGroupInfo* second = nickgroup_of_nick("Second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->language, 7);
    EXPECT_EQ(second->memos.memomax, 0);
    EXPECT_TRUE(second->memos.memos.empty());
}

TEST(TrircdNick, CountsAbove32767AreKept) {
    TrircdData d = minimal();
    // As a signed 16-bit number 40000 would be -25536, and the list would be lost or misread. Null
    // entries keep the file small and still count, because each holds its place.
    d.nicks[0].access.assign(40000, std::nullopt);
    ASSERT_FALSE(load(d).fatal);
    EXPECT_EQ(nickgroup_of_nick("Owner")->access.size(), 40000u);
}

// A count that promises more than the file holds must end the load with a read error, not with a
// shortened list. DIR in the message takes the place of the temporary directory's path.
TEST(TrircdNick, CountsBeyondTheFileAreReadErrors) {
    TrircdData d = minimal();
    d.nicks[0].access_count = 65535;  // nothing of it follows
    LoadResult r = load(d);
    EXPECT_EQ(r.fatal, "Read error on DIR/nick.db\n");
}

TEST(TrircdNick, TwoLinkedNicknamesJoinTheMainOne) {
    TrircdData d;
    // LinkB names its target in capitals, so the link has to be found without regard to case.
    d.nicks = {main_nick("Main"), linked_nick("LinkA", "Main"), linked_nick("LinkB", "MAIN")};
    for (TrircdNick& n : d.nicks) n.run = 7;  // file order is list order reversed
    d.nicks[1].linked_tail = 0xFFFF;           // read and not used
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickGroupInfo* ng = nickgroup_of_nick("Main");
    ASSERT_TRUE(ng);
    // Linked nicknames follow the main one in nick-list order (newest first).
    EXPECT_EQ(nicks_of(*ng), (std::vector<std::string>{"Main", "LinkB", "LinkA"}));
    // Both lookups must give the very same group object, not an equal copy under another id.
    EXPECT_EQ(nickgroup_of_nick("LinkA"), ng);
    EXPECT_EQ(nickgroup_of_nick("LinkB"), ng);
    EXPECT_EQ(store().groups.size(), 1u);  // the provisional groups are gone
    // Joining the main group changes the group alone; the linked nickname keeps its own user mask.
    EXPECT_EQ(nick_find("LinkA")->last_usermask, "LinkA@host");
}

// Links are followed in nick-list order, newest record first, and a nickname whose link fails is
// dropped at once. Both the order within the group and the wording of later warnings therefore
// depend on the order of the records.
TEST(TrircdNick, LinkResolution) {
    struct Case {
        const char* what;
        std::vector<TrircdNick> nicks;  // all in one run, so list order is file order reversed
        std::string err;
        std::vector<std::string> main_nicks;  // the group of "Main", or empty when it has none
        std::vector<std::string> gone;
        std::size_t groups;  // left in the store after loading
    };
    // Example, the loop case: the file order Main, P, Q, Start gives the list Start, Q, P, Main.
    // Start runs into the P-Q loop and is dropped, then Q finds itself again through P and is
    // dropped, so P is left with a link to a name that no longer exists. The one kept group and
    // the three provisional ones make 4.
    const Case cases[] = {
        {"a chain of links",
         {main_nick("Main"), linked_nick("B", "Main"), linked_nick("C", "B")},
         "",
         {"Main", "C", "B"},
         {},
         1},
        {"a chain resolved from its far end",
         {linked_nick("C", "B"), linked_nick("B", "Main"), main_nick("Main")},
         "",
         {"Main", "B", "C"},
         {},
         1},
        {"two nicknames linked to each other",
         {main_nick("Main"), linked_nick("X", "Y"), linked_nick("Y", "X")},
         "Warning: dropping nick Y with circular link\n"
         "Warning: dropping nick X linked to nonexistent nick Y\n",
         {"Main"},
         {"X", "Y"},
         3},
        {"a nickname linked to itself",
         {main_nick("Main"), linked_nick("Self", "self")},
         "Warning: dropping nick Self with circular link\n",
         {"Main"},
         {"Self"},
         2},
        {"a loop behind the first link",
         {main_nick("Main"), linked_nick("P", "Q"), linked_nick("Q", "P"), linked_nick("Start", "P")},
         "Warning: dropping nick Start with circular link\n"
         "Warning: dropping nick Q with circular link\n"
         "Warning: dropping nick P linked to nonexistent nick Q\n",
         {"Main"},
         {"Start", "P", "Q"},
         4},
        {"a link to a name not in the file",
         {main_nick("Main"), linked_nick("Stray", "Nobody")},
         "Warning: dropping nick Stray linked to nonexistent nick Nobody\n",
         {"Main"},
         {"Stray"},
         2},
        {"a chain ending at a name not in the file",
         {main_nick("Main"), linked_nick("B", "Nobody"), linked_nick("C", "B")},
         "Warning: dropping nick C linked to nonexistent nick Nobody\n"
         "Warning: dropping nick B linked to nonexistent nick Nobody\n",
         {"Main"},
         {"B", "C"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrircdData d;
        d.nicks = c.nicks;
        // A common run number makes the list order the exact reverse of the order in the table.
        // With records spread over runs, the order of warnings and members would depend on the run
        // numbers too.
        for (TrircdNick& n : d.nicks) n.run = 3;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.err);
        NickGroupInfo* ng = nickgroup_of_nick("Main");
        ASSERT_TRUE(ng);
        EXPECT_EQ(nicks_of(*ng), c.main_nicks);
        // Dropped means gone from the nick list as well: a lookup by name must fail, although the
        // group still names the nickname.
        for (const std::string& g : c.gone) EXPECT_FALSE(nick_find(g)) << g;
        // A dropped nickname's provisional group stays for the integrity pass.
        EXPECT_EQ(store().groups.size(), c.groups);
    }
}

// Loading leaves Stray's group behind with a member that no longer exists. The integrity pass
// takes out that member and with it the emptied group.
TEST(TrircdNick, DroppedNicknamesProvisionalGroupIsRemovedByTheIntegrityPass) {
    TrircdData d;
    d.nicks = {main_nick("Main"), linked_nick("Stray", "Nobody")};
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* left = nullptr;
    // Stray has no nickname record any more, so its group cannot be reached through
    // nickgroup_of_nick and is searched by its first member.
    for (NickGroupInfo& g : store().groups) {
        if (g.nicks.at(0) == "Stray") left = &g;
    }
    ASSERT_TRUE(left);
    // The id is copied now because the pass removes the group, after which the pointer must not be
    // used.
    std::uint32_t id = left->id;
    testing::internal::CaptureStderr();
    check_integrity(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BUG: Nickgroup " + std::to_string(id) +
                  " contains nonexistent nickname Stray!  Removing nickname from group.\n");
    EXPECT_EQ(store().groups.size(), 1u);
}

// A forbidden main nickname has no group to join, so the linked one ends with group id 0 and the
// load says nothing about it. The integrity pass then deletes Banned2 but leaves Banned, since a
// forbidden nickname may be without a group.
TEST(TrircdNick, LinkedToForbiddenMainKeepsNoGroup) {
    TrircdData d;
    d.nicks = {main_nick("Banned"), linked_nick("Banned2", "Banned")};
    d.nicks[0].status = 0x0002;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nick_find("Banned2")->nickgroup, 0u);
    EXPECT_TRUE(store().groups.empty());
    testing::internal::CaptureStderr();
    check_integrity(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BUG: Nickname Banned2 has no nickgroup!  Deleting.\n");
    EXPECT_TRUE(nick_find("Banned"));
    EXPECT_FALSE(nick_find("Banned2"));
}

// A forbidden linked nickname's provisional group leaves the store when its
// status is read; link resolution must not take it out again, nor take out
// a group that has since been given the same id.
TEST(TrircdNick, ForbiddenLinkedNicknameLosesItsProvisionalGroupOnce) {
    TrircdData d;
    // In file order the linked, forbidden Twin comes first. Its group goes when the status is
    // read, which frees the seed id for the second Twin. A second removal by that id during link
    // resolution would hit the wrong group.
    d.nicks = {main_nick("Owner"), linked_nick("Twin", "Owner"), main_nick("Twin")};
    d.nicks[1].status = 0x0002;
    for (TrircdNick& n : d.nicks) n.run = 9;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    // The second Twin's group took the seed id the first one's had.
    NickGroupInfo* twin = nullptr;
    // The groups are counted by walking as well as by size(), so a group unlinked without the
    // count being updated, or the reverse, is noticed.
    std::size_t walked = 0;
    for (NickGroupInfo& g : store().groups) {
        ++walked;
        if (g.id == nickgroup_seed_id("Twin")) twin = &g;
    }
    EXPECT_EQ(walked, 2u);
    EXPECT_EQ(store().groups.size(), 2u);
    ASSERT_TRUE(twin);
    EXPECT_EQ(nicks_of(*twin), std::vector<std::string>{"Twin"});
    NickGroupInfo* owner = nickgroup_of_nick("Owner");
    ASSERT_TRUE(owner);
    EXPECT_EQ(nicks_of(*owner), (std::vector<std::string>{"Owner", "Twin"}));

    // The forbidden nickname alone: it joins the main group and stays forbidden.
    d.nicks.pop_back();
    ASSERT_FALSE(load(d).fatal);
    NickInfo* ni = nick_find("Twin");
    ASSERT_TRUE(ni);
    EXPECT_EQ(ni->status, NS_FORBIDDEN);
    // Unlike a forbidden main nickname, which has group id 0, this one takes the id of the group
    // it is linked to.
    EXPECT_EQ(ni->nickgroup, nickgroup_of_nick("Owner")->id);
    EXPECT_EQ(store().groups.size(), 1u);
    testing::internal::CaptureStderr();
    // The pass must accept a forbidden nickname that belongs to a group: no message is expected.
    check_integrity(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Versions 22 to 25 are accepted, tested at both ends and one step beyond. 0xFFFFFFFF must be
// refused whether it is taken as -1 or as a large number.
TEST(TrircdNick, VersionWords) {
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {21, "Wrong version number on DIR/nick.db\n"},
        {22, std::nullopt},
        {25, std::nullopt},
        {26, "Wrong version number on DIR/nick.db\n"},
        {0xFFFFFFFF, "Wrong version number on DIR/nick.db\n"},
    };
    for (const auto& [version, fatal] : cases) {
        TrircdData d = minimal();
        d.nick_version = version;
        LoadResult r = load(d);
        EXPECT_EQ(r.fatal, fatal) << version;
        if (!fatal) {
            EXPECT_TRUE(nick_find("Owner")) << version;
        }
    }
}

TEST(TrircdNick, RunStructureErrors) {
    std::string empty = file_of(TrircdData{}, "nick.db");
    // A file without nicknames is the 4-byte version word followed by one closing byte for each of
    // the 256 runs.
    ASSERT_EQ(empty.size(), 4u + 256u);
    TrircdData one = minimal();
    one.nicks[0].run = 0;  // the record right behind the version word
    std::string good = file_of(one, "nick.db");
    std::string bad_byte = empty;
    // Puts a 2 where the closing byte of run 100 is due, a value that marks neither a record nor
    // the end of a run.
    bad_byte[4 + 100] = 2;
    // The place of the cut decides the message: inside the version word it is a version error,
    // inside a record a read error, and at a missing run marker the file counts as corrupt. The
    // cut at 4 + 1 + 20 keeps the version word, one marker and 20 bytes of the record.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {empty, std::nullopt},
        {good, std::nullopt},
        {good + "trailing bytes are not read", std::nullopt},
        {bad_byte, "DIR/nick.db is corrupt, aborting.\n"},
        {empty.substr(0, empty.size() - 1), "DIR/nick.db is corrupt, aborting.\n"},
        {good.substr(0, 4 + 1 + 20), "Read error on DIR/nick.db\n"},
        {good.substr(0, 3), "Error reading version number on DIR/nick.db\n"},
    };
    for (const auto& [content, fatal] : cases) {
        LoadResult r = load_with(minimal(), "nick.db", content);
        EXPECT_EQ(r.fatal, fatal) << content.size();
    }
}

}  // namespace
