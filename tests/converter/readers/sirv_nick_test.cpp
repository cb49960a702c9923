// nick.db of the three families: fields and string order per family,
// presence fields, flag mapping, forbidden and linked nicknames, Auspice's
// auto-join lists and memos, versions, counts and short records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"
#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

using namespace sirv_testing;

// Runs generated nick.db files through a family's full load sequence and compares the resulting
// store, the captured warnings and the fatal message with expectations, mostly from tables of
// cases. Each load starts by emptying the one global store, so lookups such as nick_find describe
// the latest load, and pointers must be fetched again after it. Damage tests take the bytes of a
// good file, change or cut them at known offsets and load the result. The link chain test goes
// further: it runs the integrity pass and the writer, then picks the nicknames and groups out of
// the document text by searching for tags.
std::vector<std::string> nick_names(const NickGroupInfo& ng) {
    std::vector<std::string> out;
    for (const auto& n : ng.nicks) out.push_back(n.str());
    return out;
}

// A nickname with every string the family can hold, each text distinct, so
// that a string read out of place shows up in the wrong field.
SirvNick full_nick() {
    SirvNick n = nick("Alice");
    // The explicit length 6 keeps the zero byte and what follows it; without it the text would end
    // after "pa". Six bytes and 26 fillers make 32, so the password fills the compared width with
    // no terminator of its own.
    n.pass = std::string("pa\0ss\xff", 6) + std::string(26, 'z');  // 32 raw bytes
    n.registered = 1000;
    n.last_seen = 2000;
    n.memomax = 0x00010007;  // only the low 16 bits count
    n.url = "http://u/";
    n.email = "e@mail";
    // The load has no checked field for these strings; what matters is that the loader steps over
    // them. Stepping over one too many or too few would push a later string into the wrong field
    // or misalign the record that follows. The null entries mix absent strings in with present
    // ones.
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
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(nick_names(*ng), std::vector<std::string>{"Alice"});
        // All 32 bytes must survive, including the embedded zero and 0xFF, so the comparison is on
        // raw bytes and not on a C string. The next check wants a zero at index 32, just after a
        // password that leaves no room for one within its 32 bytes.
        EXPECT_EQ(ng->pass.bytes(), full_nick().pass.substr(0, 32));
        EXPECT_EQ(ng->pass[32], 0);
        EXPECT_EQ(ni->time_registered, 1000);
        EXPECT_EQ(ni->last_seen, 2000);
        // The file held 0x00010007, and its low 16 bits are 7.
        EXPECT_EQ(ng->memos.memomax, 7);
        EXPECT_EQ(ng->url, "http://u/");
        EXPECT_EQ(ng->email, "e@mail");
        EXPECT_EQ(ni->last_usermask, "Alice@host");
        EXPECT_EQ(ni->last_realname, "Real Alice");
        EXPECT_EQ(ng->access, (std::vector<std::string>{"m1", "m2"}));
        bool auspice = family == SirvFamily::auspice;
        // The last quit message, auto-join list and memos are expected from Auspice alone. For the
        // other two families the same input data must leave these fields null or empty.
        EXPECT_EQ(ni->last_quit, auspice ? Text("bye") : Text());
        EXPECT_EQ(ng->ajoin, auspice ? (std::vector<std::string>{"#a", "#b"}) : std::vector<std::string>());
        EXPECT_EQ(ng->memos.memos.size(), auspice ? 1u : 0u);
        NickInfo* next = nick_find("Next");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->last_usermask, "Next@host");
        // One group per nickname, Alice's and Next's, since neither is a link or forbidden.
        EXPECT_EQ(store().groups.size(), 2u);
    }
}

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
        // The access mask acts as a marker. If the loader read a string that the presence field
        // says is absent, or skipped a null string that is there, "after" would not arrive as the
        // one access entry.
        d.nicks[0].access = {"after"};
        ASSERT_FALSE(load(d).fatal);
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        // Null and empty text are separate cases here: the third row stores "" and must get ""
        // back, while a null one must come back null.
        EXPECT_EQ(ni->last_usermask, c.usermask);
        EXPECT_EQ(ni->last_realname, c.realname);
        EXPECT_EQ(nickgroup_of_nick("Owner")->access, std::vector<std::string>{"after"});
    }
}

TEST(SirvNick, FlagMapping) {
    // The flags word is what goes into the file; the other members are what the load must make of
    // it, spread over the nickname group's flags, the nickname's status, the memo limit and the
    // suspension record.
    struct Case {
        SirvFamily family;
        std::uint32_t flags;
        std::int32_t group_flags;
        std::int16_t status;
        std::int16_t memomax;
        bool suspended;
    };
    // Most rows set a single bit, so a wrong mapping points at its bit. The last row combines
    // them: in 0x32F3 the low byte 0xF3 passes unchanged, 0x2000 becomes 0x0100 and gives 0x01F3
    // in total, 0x0200 becomes NS_NOEXPIRE, and 0x1000 forces the memo limit to 0. The same bit
    // can differ by family, as 0x20000 does: it suspends on Bolivia and is ignored on the other
    // two.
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
        // A limit other than 0 in the file makes the effect of 0x1000 visible, since that flag
        // must override it with 0.
        d.nicks[0].memomax = 20;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        // No row sets 0x0008, the bit that brings the encryption warning, so silence is expected
        // throughout.
        EXPECT_EQ(r.err, "");
        NickInfo* ni = nick_find("Owner");
        ASSERT_TRUE(ni);
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->flags, c.group_flags);
        EXPECT_EQ(ni->status, c.status);
        EXPECT_EQ(ng->memos.memomax, c.memomax);
        // The user mask must stay as written, which also shows that 0x800000 outside Auspice does
        // not turn this string into a link target.
        EXPECT_EQ(ni->last_usermask, "Owner@host");
        // This has to be an ASSERT, because the checks below dereference the optional when a
        // suspension is expected.
        ASSERT_EQ(ng->suspendinfo.has_value(), c.suspended);
        if (c.suspended) {
            // The input sets just the flag, with no author, reason or expiry, so the loader is
            // expected to fill in these fixed values.
            EXPECT_EQ(ng->suspendinfo->who, "<unknown>");
            EXPECT_EQ(ng->suspendinfo->reason, "Unknown (imported from Bolivia IRC Services)");
            EXPECT_EQ(ng->suspendinfo->expires, 0);
        }
    }
}

TEST(SirvNick, ForbiddenNicknameLosesItsGroupAndUserMask) {
    for (SirvFamily family : ALL_FAMILIES) {
        SCOPED_TRACE(family_name(family));
        SirvData d = minimal(family);
        d.nicks.push_back(nick("Spammer"));
        // 0x0004 marks the nickname forbidden. 0x0001 is normally copied to the group's flags, but
        // here there must be no group left to carry it.
        d.nicks[1].flags = 0x0004 | 0x0001;
        d.nicks[1].access = {"still read"};
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        NickInfo* ni = nick_find("Spammer");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, NS_FORBIDDEN);
        // Group id 0 means no group. The real name is kept even though the user mask is cleared.
        EXPECT_EQ(ni->nickgroup, 0u);
        EXPECT_FALSE(ni->last_usermask);
        EXPECT_EQ(ni->last_realname, "Real Spammer");
        // Owner's group must be the only one left; a group still in the store for Spammer would
        // make the count 2.
        ASSERT_EQ(store().groups.size(), 1u);
        EXPECT_EQ(store().groups.head()->nicks.at(0), "Owner");
    }
}

TEST(SirvNick, EncryptionWarningOncePerRun) {
    const std::string warning =
        "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
        "         encryption module in your Services configuration.\n";
    // None, one and all three nicknames encrypted. The last value is the one that shows the
    // warning is not repeated for every encrypted nickname.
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
    // An Auspice link is flagged by 0x800000 and keeps the name of its target in the user mask's
    // place, so the helper overwrites the mask that nick() supplied. The run number decides in
    // which part of the file the record is written, and with it the order of processing.
    auto linked = [](const std::string& name, const std::string& target, int run) {
        SirvNick n = nick(name);
        n.flags = 0x800000;
        n.last_usermask = target;
        n.run = run;
        return n;
    };
    // The err member is the complete expected warning output, and gone lists the nicknames that
    // must no longer be found after the load.
    struct Case {
        const char* what;
        std::vector<SirvNick> nicks;
        std::string err;
        std::vector<std::string> gone;
    };
    SirvNick forbidden = nick("Banned");
    forbidden.flags = 0x0004;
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
        d.nicks.insert(d.nicks.end(), c.nicks.begin(), c.nicks.end());
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.err);
        for (const std::string& g : c.gone) EXPECT_EQ(nick_find(g), nullptr) << g;
    }
    // Loads the forbidden target again on its own, so that the checks below do not depend on which
    // table row ran last. Fan is not dropped; it stays in the store with group 0 and no user mask.
    SirvData d = minimal(SirvFamily::auspice);
    d.nicks.push_back(forbidden);
    d.nicks.push_back(linked("Fan", "Banned", 1));
    ASSERT_FALSE(load(d).fatal);
    NickInfo* fan = nick_find("Fan");
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->nickgroup, 0u);
    EXPECT_FALSE(fan->last_usermask);
}

// What the document says about nicknames: the group id each nickinfo
// names, and the nicknames each nickgroupinfo lists.
struct DocumentNicks {
    std::map<std::string, std::string> group_of;                  // nick -> nickgroup
    std::map<std::string, std::vector<std::string>> members_of;  // group id -> nicks
};

// Returns the text between the first opening tag of that name and the next closing one, or an
// empty string if the tag is missing. Searching with the closing bracket keeps "nick" from
// matching "<nickgroup>". The position then moves past the tag: for "nick" that is 4 + 2 = 6
// characters. Character references are left as they stand.
std::string element(const std::string& block, const std::string& name) {
    std::size_t at = block.find("<" + name + ">");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    return block.substr(at, block.find("</" + name + ">", at) - at);
}

// Each returned block begins with its opening tag and stops just before its closing tag, in
// document order. Callers that want the bare content must strip the opening tag themselves.
std::vector<std::string> blocks(const std::string& doc, const std::string& name) {
    std::vector<std::string> out;
    for (std::size_t at = doc.find("<" + name + ">"); at != std::string::npos;
         at = doc.find("<" + name + ">", at + 1)) {
        out.push_back(doc.substr(at, doc.find("</" + name + ">", at) - at));
    }
    return out;
}

// Runs the integrity pass and the writer over the store, as the program does.
DocumentNicks document_nicks(std::string& bug_lines) {
    // Standard error is captured around the integrity pass alone, so bug_lines holds its reports
    // and nothing from the load or the writer.
    testing::internal::CaptureStderr();
    check_integrity(stderr);
    bug_lines = testing::internal::GetCapturedStderr();
    // The temporary file has no name to clean up and disappears at fclose. It must be rewound
    // after writing, because reading continues from the current position, which is the end of the
    // document.
    std::FILE* out = std::tmpfile();
    std::string error;
    EXPECT_TRUE(write_document(out, error)) << error;
    std::rewind(out);
    std::string doc;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) doc.append(buf, n);
    std::fclose(out);
    DocumentNicks d;
    for (const std::string& b : blocks(doc, "nickinfo")) d.group_of[element(b, "nick")] = element(b, "nickgroup");
    for (const std::string& b : blocks(doc, "nickgroupinfo")) {
        std::vector<std::string>& members = d.members_of[element(b, "id")];
        for (const std::string& e : blocks(b, "array-element")) {
            // A group block can hold other arrays besides its nicknames, so an element counts only
            // if its text first occurs before the nicks list closes. Taking what follows the first
            // '>' removes the opening tag that blocks() left in front.
            if (b.find(e) < b.find("</nicks>")) members.push_back(e.substr(e.find('>') + 1));
        }
    }
    return d;
}

TEST(SirvNick, AuspiceLinkChainsInTheDocument) {
    auto linked = [](const std::string& name, const std::string& target, int run) {
        SirvNick n = nick(name);
        n.flags = 0x800000;
        n.last_usermask = target;
        // Every link gets an access mask of its own, so the test can tell whether a link's list
        // leaks into the master's group.
        n.access = {name + "@*"};
        n.run = run;
        return n;
    };
    // The master's user mask differs from the "@host" form that nick() gives, so a link that took
    // it over can be recognised.
    SirvNick master = nick("Master");
    master.last_usermask = "master@home";
    master.run = 0;
    struct Case {
        const char* what;
        std::vector<SirvNick> nicks;  // a later run is walked earlier
        std::string warnings;
        std::vector<std::vector<std::string>> groups;  // every group's nicknames, in order
        std::vector<std::string> bugs;                 // groups left by dropped nicknames, in walk order
    };
    // The order of warnings and members follows the walk, highest run first. In the first case A,
    // B and C are walked in that order and join Master's group so. In the circle, Y is dropped
    // first, which leaves X pointing at a nickname that is gone. R never comes back to itself, yet
    // counts as circular because its chain enters the loop of Q and P. Shade's warning names
    // Nobody, the end of its chain, since Ghost still exists when Shade is walked.
    const Case cases[] = {
        {"a chain walked from its start",
         {master, linked("C", "master", 1), linked("B", "c", 2), linked("A", "B", 3)},
         "",
         {{"Master", "A", "B", "C"}},
         {}},
        {"a chain walked from its end",
         {master, linked("A", "B", 1), linked("B", "C", 2), linked("C", "Master", 3)},
         "",
         {{"Master", "C", "B", "A"}},
         {}},
        {"a circle",
         {master, linked("X", "Y", 1), linked("Y", "X", 2)},
         "Warning: dropping nick Y with circular link\n"
         "Warning: dropping nick X linked to nonexistent nick Y\n",
         {{"Master"}},
         {"Y", "X"}},
        {"a chain into a circle",
         {master, linked("P", "Q", 1), linked("Q", "P", 2), linked("R", "Q", 3)},
         "Warning: dropping nick R with circular link\n"
         "Warning: dropping nick Q with circular link\n"
         "Warning: dropping nick P linked to nonexistent nick Q\n",
         {{"Master"}},
         {"R", "Q", "P"}},
        {"a dangling link, and one through it",
         {master, linked("Ghost", "Nobody", 1), linked("Shade", "Ghost", 2)},
         "Warning: dropping nick Shade linked to nonexistent nick Nobody\n"
         "Warning: dropping nick Ghost linked to nonexistent nick Nobody\n",
         {{"Master"}},
         {"Shade", "Ghost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from sirv_data and not from minimal(), so there is no extra Owner whose group and
        // user mask would upset the expectations below.
        SirvData d = sirv_data(SirvFamily::auspice);
        d.nicks = c.nicks;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.warnings);
        // A nickname that joined a group took its user mask and left its own group.
        for (const NickInfo& ni : store().nicks) EXPECT_EQ(ni.last_usermask, "master@home") << ni.nick.str();
        NickGroupInfo* mg = nickgroup_of_nick("Master");
        ASSERT_TRUE(mg);
        // The links' own access lists must not be merged into the group they join; Master has
        // none, so its list stays empty.
        EXPECT_EQ(mg->access, std::vector<std::string>{});

        std::string bug_lines;
        DocumentNicks doc = document_nicks(bug_lines);
        // The expected reports are joined in walk order and compared as one string, so a missing,
        // additional or reordered report fails the test.
        std::string expected_bugs;
        for (const std::string& n : c.bugs) expected_bugs += "contains nonexistent nickname " + n + "!";
        std::string found_bugs;
        // Keeps just the stretch from "contains" to the next exclamation mark of each report, so
        // that the rest of the report's wording plays no part in the comparison.
        for (std::size_t at = bug_lines.find("contains"); at != std::string::npos; at = bug_lines.find("contains", at + 1))
            found_bugs += bug_lines.substr(at, bug_lines.find("!", at) + 1 - at);
        EXPECT_EQ(found_bugs, expected_bugs) << bug_lines;
        EXPECT_EQ(bug_lines.find("nickgroup!"), std::string::npos) << bug_lines;

        // The map orders the groups by the text of their id. Each case expects a single group, so
        // this order does not affect the comparison.
        std::vector<std::vector<std::string>> groups;
        for (const auto& [id, members] : doc.members_of) {
            groups.push_back(members);
            // Indexing adds an empty entry for a nickname without a nickinfo element, and the
            // comparison with the id then fails, as it should.
            for (const std::string& n : members) EXPECT_EQ(doc.group_of[n], id) << n;
        }
        EXPECT_EQ(groups, c.groups);
        // Together with the id check above, equal totals mean that no nickname is left out of the
        // lists or listed twice. The first case has four nickinfo elements and four listed
        // members.
        std::size_t listed = 0;
        for (const auto& g : groups) listed += g.size();
        EXPECT_EQ(doc.group_of.size(), listed);  // every nickname in exactly one group
    }
}

TEST(SirvNick, AuspiceAutoJoinAndMemos) {
    SirvData d = minimal(SirvFamily::auspice);
    d.nicks[0].ajoin = {"#one", std::nullopt, "#three"};
    // These strings are not looked at again, but they must be consumed; otherwise the lists and
    // the nickname After would be read from the wrong place.
    d.nicks[0].counted = {"x", "y"};
    d.nicks[0].memos = {"first", std::nullopt, "third"};
    d.nicks[0].access = {std::nullopt, "m"};
    d.nicks.push_back(nick("After"));
    ::setenv("CARRYOVER_NOW", "1234567", 1);
    // CARRYOVER_NOW is set around this one load, which fixes the time the memos receive and makes
    // it comparable. It is removed straight afterwards so that later tests do not inherit it.
    LoadResult r = load(d);
    ::unsetenv("CARRYOVER_NOW");
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // Null names are kept as empty texts.
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#one", "", "#three"}));
    EXPECT_EQ(ng->access, (std::vector<std::string>{"", "m"}));
    ASSERT_EQ(ng->memos.memos.size(), 3u);
    // Memos are numbered from 1 by position, and a null memo keeps its place: the three become 1,
    // 2 and 3. The sender is the nickname itself, and the time is the one set for the load.
    for (std::size_t i = 0; i < 3; ++i) {
        const Memo& m = ng->memos.memos[i];
        EXPECT_EQ(m.number, i + 1);
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.time, 1234567);
        EXPECT_EQ(m.sender, "Owner");
    }
    EXPECT_EQ(ng->memos.memos[0].text, "first");
    // A null memo text stays null, unlike null auto-join and access entries, which turn into empty
    // texts.
    EXPECT_FALSE(ng->memos.memos[1].text);
    EXPECT_EQ(ng->memos.memos[2].text, "third");
    ASSERT_TRUE(nick_find("After"));
}

TEST(SirvNick, VersionWords) {
    struct Case {
        SirvFamily family;
        std::uint32_t version;
        bool accepted;
    };
    // The rows sit on both sides of each accepted range: 5 to 8 for SirvNET, 6 alone for Auspice
    // and 5 alone for Bolivia. The all-ones word must be rejected as well.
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
        // An accepted version must give no fatal message at all, hence the comparison with an
        // empty optional. DIR stands in the expected text for the temporary directory, whose path
        // differs between loads.
        EXPECT_EQ(r.fatal, c.accepted ? std::nullopt : std::optional<std::string>("Wrong version number on DIR/nick.db\n"))
            << family_name(c.family) << " " << c.version;
    }
}

TEST(SirvNick, CountsBeyondTheFileAreReadErrors) {
    struct Case {
        const char* what;
        SirvFamily family;
        void (*change)(SirvNick&);
    };
    // The file really holds two access strings while the count claims more. The values cover the
    // largest unsigned number, one that would be negative if taken as signed, and a modest 3000
    // that is plausible in itself but still runs off the end of the file.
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
        // This arithmetic holds because Owner is in the first run, so the record starts at byte 5.
        // For block offset 32 the count is at 4 + 1 + 132 + 32 = 169. The four bytes written there
        // make a huge number in either byte order.
        std::size_t at = 4 + 1 + 132 + field;  // version, introducing byte, record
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
        // With both strings null, the presence fields of an Auspice record announce neither of
        // them, even where the cut leaves those fields intact. The load then has no string to read
        // and fails at the next run byte instead.
        d.nicks[0].last_usermask = std::nullopt;
        d.nicks[0].last_realname = std::nullopt;
        std::string file = file_of(d, "nick.db");
        // The 5 covers the version word and the byte that introduces the record, so a keep of 0
        // ends the file right before the record and a keep of 50 leaves 55 bytes.
        LoadResult r = load_with(d, "nick.db", file.substr(0, 5 + c.keep));
        EXPECT_EQ(r.fatal, std::string(c.fatal)) << family_name(c.family) << " " << c.keep;
    }
}

TEST(SirvNick, RunBytes) {
    const std::string good = file_of(minimal(SirvFamily::sirv), "nick.db");
    std::string bad_byte = good;
    // Offset 4 is the first byte after the version word, where the first run's introducing byte
    // stands. The value 2 is not accepted there.
    bad_byte[4] = 2;
    EXPECT_EQ(load_with(minimal(SirvFamily::sirv), "nick.db", bad_byte).fatal, "DIR/nick.db is corrupt, aborting.\n");
    // Removing the last byte takes away the one that ends the last run. A missing run byte must
    // give the same message as an invalid one.
    EXPECT_EQ(load_with(minimal(SirvFamily::sirv), "nick.db", good.substr(0, good.size() - 1)).fatal,
              "DIR/nick.db is corrupt, aborting.\n");
    // Nothing after the last run is read.
    EXPECT_FALSE(load_with(minimal(SirvFamily::sirv), "nick.db", good + "junk").fatal);
}

}  // namespace
