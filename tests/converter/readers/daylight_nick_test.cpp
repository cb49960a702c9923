// nick.db of both packages: the record layouts, status, flag and language
// mapping, memos, the counts, and the resolution of linked nicknames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/daylight_fixtures.hpp"

namespace {

using namespace daylight_testing;

// Loads small generated nick.db files and compares the store, the captured warnings and the fatal
// message with what the records should give. A test takes minimal(), in_file_order() or raw bytes
// for load_with(), changes the fields it is about, and calls load(), which writes a fresh
// directory, empties the store and runs the variant's load sequence. The results stay in the
// global store, so a lookup such as nick_find describes the latest load, and pointers from it must
// not be kept across another load. Fatal texts are compared with the directory shown as DIR. The
// link tests depend on record order, because nicknames are resolved from the last record back to
// the first.
const char* const ENCRYPTED_WARNING =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n";

// The records in the order given, all in one run.
DaylightData in_file_order(DaylightVariant v, std::vector<DaylightNick> nicks) {
    // The shared run number keeps the generator's output in the order of the vector. The link
    // tests need this: resolution walks the records backwards, and which nickname is dropped
    // first, and with which warning, follows from that order.
    DaylightData d;
    d.variant = v;
    for (DaylightNick& n : nicks) n.run = 7;
    d.nicks = std::move(nicks);
    return d;
}

// The two variants store passwords in fields of different width: 32 bytes for Daylight and 16 for
// IRCS 1.2. A wrong width would shift every later field of the record, which is why the url is
// checked together with the password.
TEST(DaylightNick, PasswordFieldIsRawBytesOfTheVariantsWidth) {
    struct Case {
        DaylightVariant variant;
        std::string pass;      // as written into the field (cut to its width)
        std::string expected;  // the first bytes of the group's pass, the rest zero
    };
    // The explicit length 5 matters for "ab\0cd": built from a plain literal, the string would end
    // at the NUL and the case would test nothing new. Texts longer than the field, such as 40
    // bytes for Daylight or 32 for IRCS, come back cut to the field's 32 or 16 bytes.
    const Case cases[] = {
        {DAYLIGHT, "secret", "secret"},
        {DAYLIGHT, std::string(32, 'm'), std::string(32, 'm')},
        {DAYLIGHT, std::string("ab\0cd", 5), std::string("ab\0cd", 5)},  // bytes after a NUL are kept
        {DAYLIGHT, std::string(40, 'x'), std::string(32, 'x')},
        {IRCS, "secret", "secret"},
        {IRCS, std::string(16, 'm'), std::string(16, 'm')},
        {IRCS, std::string(32, 'y'), std::string(16, 'y')},  // the field holds 16 bytes
        {IRCS, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << variant_name(c.variant) << " pass of " << c.pass.size());
        DaylightData d = minimal(c.variant);
        d.nicks[0].pass = c.pass;
        d.nicks[0].url = "http://owner.example.org/";  // the field after the password lines up
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_TRUE(ng);
        std::string expected = c.expected;
        while (!expected.empty() && expected.back() == '\0') expected.pop_back();  // the padding reads as zeros
        // bytes() is compared without trailing zeros, so "secret" matches although its field is
        // wider, while the NUL in the middle of "ab\0cd" must still be there.
        EXPECT_EQ(ng->pass.bytes(), expected);
        EXPECT_EQ(ng->url, "http://owner.example.org/");
    }
}

TEST(DaylightNick, OnlyVersionEightIsAccepted) {
    struct Case {
        std::uint32_t version;
        // No value means that the load must succeed. Comparing the two optionals directly checks
        // both the presence and the text of the error.
        std::optional<std::string> fatal;
    };
    // The neighbours 7 and 9 pin the accepted range to exactly 8. The last case has all bits set,
    // which would be -1 in a signed word, and must be refused as well.
    const Case cases[] = {
        {7, "Wrong version number on DIR/nick.db\n"},
        {8, std::nullopt},
        {9, "Wrong version number on DIR/nick.db\n"},
        {0xFFFFFFFF, "Wrong version number on DIR/nick.db\n"},
    };
    for (DaylightVariant v : both_variants) {
        for (const Case& c : cases) {
            DaylightData d = minimal(v);
            d.nick_version = c.version;
            EXPECT_EQ(load(d).fatal, c.fatal) << variant_name(v) << " " << c.version;
        }
        // Three bytes are too few for the version word, so the failure is reported as a read error
        // of the version, not as a wrong version. The length is given because the content consists
        // of NULs.
        EXPECT_EQ(load_with(minimal(v), "nick.db", std::string("\0\0\0", 3)).fatal,
                  "Error reading version number on DIR/nick.db\n");
    }
}

TEST(DaylightNick, FieldsOfAMainNickname) {
    for (DaylightVariant v : both_variants) {
        SCOPED_TRACE(variant_name(v));
        // Nearly all fields get values that differ from each other, so a swapped or skipped field
        // shows up in the checks below.
        DaylightData d = minimal(v);
        DaylightNick& n = d.nicks[0];
        n.nick = std::string(32, 'N');  // fills its field: no NUL
        n.url = "http://n.example.org/";
        n.email = "n@example.org";
        n.last_usermask = "user@host.example.org";
        n.last_realname = "Real Name";
        n.last_quit = "Quit: bye";
        n.registered = 1000;
        // This time lies above 0x7FFFFFFF. The check below applies the same cast to Time to the
        // expected value, so both sides go through the same conversion.
        n.last_seen = 0xFFFFFFF0;
        // The null entry stands between two real masks, so dropping it would move "b@*" to the
        // second place and fail the comparison.
        n.access = {"*@a.example.org", std::nullopt, "b@*"};
        n.memomax = -1;
        // The flag words show that bit 0x0001 is kept and 0x0002 is not: 0x0003 becomes 1 and
        // 0x0002 becomes 0. The second sender is 40 characters long and comes back as the 32 that
        // its field holds. Its missing text must stay null and not turn into an empty string.
        n.memos = {{7, 0x0003, 1111, "Sender", "first"}, {9, 0x0002, 2222, std::string(40, 's'), std::nullopt}};
        n.channelcount = 3;
        n.channelmax = 50;
        // The language is stored behind both lists, so reading 5 here also proves that the access
        // and memo entries were consumed to their exact length.
        n.language = 5;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        NickInfo* ni = nick_find(std::string(32, 'N'));
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->last_usermask, "user@host.example.org");
        EXPECT_EQ(ni->last_realname, "Real Name");
        EXPECT_EQ(ni->last_quit, "Quit: bye");
        EXPECT_EQ(ni->time_registered, 1000);
        EXPECT_EQ(ni->last_seen, static_cast<Time>(0xFFFFFFF0));
        EXPECT_EQ(ni->status, 0);
        NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
        ASSERT_TRUE(ng);
        // An unlinked nickname gets a group of its own, in which it is the single name.
        EXPECT_EQ(nicks_of(*ng), std::vector<std::string>{std::string(32, 'N')});
        EXPECT_EQ(ng->url, "http://n.example.org/");
        EXPECT_EQ(ng->email, "n@example.org");
        // A null mask stays in its place as an empty one.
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
        // The 50 stored in the record is not taken over; the group gets the default limit.
        EXPECT_EQ(ng->channelmax, CHANMAX_DEFAULT);
        EXPECT_EQ(ng->language, 5);
        EXPECT_EQ(ng->os_priv, 0);
    }
}

// Null texts are not all treated alike: the user mask becomes "@", the real name becomes an empty
// string, and the quit message and the url stay null.
TEST(DaylightNick, NullTextsOfTheLastSeenDetails) {
    DaylightData d = minimal(DAYLIGHT);
    d.nicks[0].last_usermask = std::nullopt;
    d.nicks[0].last_realname = std::nullopt;
    d.nicks[0].last_quit = std::nullopt;
    d.nicks[0].url = std::nullopt;
    ASSERT_FALSE(load(d).fatal);
    NickInfo* ni = nick_find("Owner");
    EXPECT_EQ(ni->last_usermask, "@");
    EXPECT_EQ(ni->last_realname, "");
    EXPECT_FALSE(ni->last_quit);
    EXPECT_FALSE(nickgroup_find(ni->nickgroup)->url);
}

TEST(DaylightNick, StatusBits) {
    struct Case {
        std::uint16_t status;
        std::int16_t kept;
        bool warned;
    };
    // Bit 0x0004 becomes NS_NOEXPIRE and bit 0x0001 causes the encryption warning without being
    // stored. The fourth case is 0x800D, from which NS_NOEXPIRE alone remains. In 0xFFF8 the three
    // low bits are clear, so nothing is kept and nothing is printed. Bit 0x0002 is left to the
    // test of forbidden nicknames, since it also changes the group.
    const Case cases[] = {
        {0x0000, 0, false},
        {0x0004, NS_NOEXPIRE, false},
        {0x0001, 0, true},
        {0x0001 | 0x0004 | 0x0008 | 0x8000, NS_NOEXPIRE, true},
        {0xFFF8, 0, false},
    };
    for (const Case& c : cases) {
        DaylightData d = minimal(DAYLIGHT);
        d.nicks[0].status = c.status;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(nick_find("Owner")->status, c.kept) << std::hex << c.status;
        EXPECT_EQ(r.err, c.warned ? ENCRYPTED_WARNING : "") << std::hex << c.status;
        // None of these status values may cost the nickname its group.
        EXPECT_TRUE(nickgroup_of_nick("Owner")) << std::hex << c.status;
    }
}

TEST(DaylightNick, EncryptionWarningIsPrintedOnce) {
    DaylightData d = minimal(IRCS);
    d.nicks.push_back(main_nick("Second"));
    d.nicks.push_back(linked_nick("Third", "Owner"));
    // The bit is set after all records are added, so the linked nickname carries it too. Three
    // marked records must still give a single copy of the warning.
    for (DaylightNick& n : d.nicks) n.status = 0x0001;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, ENCRYPTED_WARNING);
}

TEST(DaylightNick, ForbiddenNicknameHasNoGroup) {
    DaylightData d = minimal(DAYLIGHT);
    DaylightNick spammer = main_nick("Spammer");
    // The second bit checks that a forbidden nickname keeps its no-expire status. The access list
    // and language below give the record a full body that has to be read past even though no group
    // will hold it.
    spammer.status = 0x0002 | 0x0004;
    spammer.access = {"*@spam"};
    spammer.language = 3;
    d.nicks.push_back(spammer);
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickInfo* ni = nick_find("Spammer");
    ASSERT_TRUE(ni);
    EXPECT_EQ(ni->status, NS_FORBIDDEN | NS_NOEXPIRE);
    // Group 0 stands for no group; the provisional one must not be left behind, which the count of
    // groups below confirms.
    EXPECT_EQ(ni->nickgroup, 0u);
    ASSERT_EQ(store().groups.size(), 1u);  // only Owner's
    EXPECT_EQ(nicks_of(*store().groups.head()), std::vector<std::string>{"Owner"});
    // The rest of the record was read: the nickname after it is whole.
    EXPECT_EQ(nickgroup_of_nick("Owner")->pass[0], 'O');
}

TEST(DaylightNick, LanguageMapping) {
    // Of the values tried, 0, 2, 5 and 8 are kept as they are. 1, 9, 12 and the two with the top
    // bit set, which are negative as signed 16-bit numbers, fall back to LANG_DEFAULT.
    const std::pair<std::uint16_t, std::int16_t> cases[] = {
        {0, 0}, {1, LANG_DEFAULT}, {2, 2}, {5, 5}, {8, 8}, {9, LANG_DEFAULT},
        {12, LANG_DEFAULT}, {0x8000, LANG_DEFAULT}, {0xFFFF, LANG_DEFAULT},
    };
    for (auto [in, out] : cases) {
        DaylightData d = minimal(DAYLIGHT);
        d.nicks[0].language = in;
        ASSERT_FALSE(load(d).fatal);
        EXPECT_EQ(nickgroup_of_nick("Owner")->language, out) << "language " << in;
    }
}

TEST(DaylightNick, GroupFlags) {
    // The kept bits are 0x0FFB: the low twelve without 0x0004. So 0x00000FFF gives 0x0FFB,
    // 0x00000803 passes unchanged, and 0x00001000 or 0x00000004 alone gives 0.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {0x00000FFF, 0x0FFB}, {0x00001000, 0}, {0x00000004, 0}, {0x00000803, 0x0803},
        {0x00000008, 0x0008}, {0xFFFFFFFF, 0x0FFB}, {0xFFFFF000, 0},
    };
    for (auto [in, out] : cases) {
        DaylightData d = minimal(IRCS);
        d.nicks[0].flags = in;
        ASSERT_FALSE(load(d).fatal);
        EXPECT_EQ(nickgroup_of_nick("Owner")->flags, out) << std::hex << in;
    }
}

TEST(DaylightNick, NegativeCountsReadNoEntries) {
    // The counts are signed 16-bit words in effect: 0x8000 is -32768 and 0xFFFF is -1. Read as
    // unsigned they would ask for tens of thousands of entries, and the load would run off the end
    // of the file.
    for (std::uint16_t count : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
        DaylightData d = minimal(DAYLIGHT);
        d.nicks[0].access_count = count;
        d.nicks[0].memo_count = count;
        d.nicks[0].language = 4;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << count << ": " << *r.fatal;
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        EXPECT_TRUE(ng->access.empty()) << count;
        EXPECT_TRUE(ng->memos.memos.empty()) << count;
        EXPECT_EQ(ng->language, 4) << count;  // the fields after the lists line up
    }
}

TEST(DaylightNick, CountsBeyondTheRecordsAreReadErrors) {
    DaylightData d = minimal(DAYLIGHT);
    // This is the largest positive count, 32767, while the record holds no mask at all. The reader
    // then takes the following bytes for entries until the file runs out, and that must end in the
    // read error.
    d.nicks[0].access_count = 0x7FFF;
    EXPECT_EQ(load(d).fatal, "Read error on DIR/nick.db\n");
    d = minimal(IRCS);
    d.nicks[0].memos = {{1, 0, 0, "x", "y"}};
    d.nicks[0].memo_count = 50;  // more than the rest of the file holds
    EXPECT_EQ(load(d).fatal, "Read error on DIR/nick.db\n");
}

TEST(DaylightNick, RunStructureErrors) {
    // An empty nick.db is the version word and 256 run ends.
    std::string good = file_of(DaylightData{}, "nick.db");
    ASSERT_EQ(good.size(), 4u + 256u);
    // The 4 skips the version word, so this changes the run byte at index 100 to a value that is
    // neither 0 for the end of a run nor 1 for a record.
    std::string bad_byte = good;
    bad_byte[4 + 100] = 2;
    // The version word, a run byte announcing a record, and two characters of a nickname field
    // that is 32 bytes wide.
    std::string record_cut = good.substr(0, 4) + "\1" + "Al";
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
    };
    // The two ways to end early give different messages. With 4 + 255 bytes the last run end is
    // missing, which counts as corruption; a file that ends within a record is a read error.
    const Case cases[] = {
        {"complete", good, std::nullopt},
        {"anything after the last run is not read", good + "\7\7", std::nullopt},
        {"run byte 2", bad_byte, "DIR/nick.db is corrupt, aborting.\n"},
        {"end where a run byte is due", good.substr(0, 4 + 255), "DIR/nick.db is corrupt, aborting.\n"},
        {"end inside a record", record_cut, "Read error on DIR/nick.db\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_with(minimal(DAYLIGHT), "nick.db", c.content).fatal, c.fatal) << c.what;
    }
}

TEST(DaylightNick, LinkedNicknamesJoinTheGroupAtTheEndOfTheirChain) {
    // File order Main, A, B: the nick list (and the resolution) runs B, A.
    DaylightData d = in_file_order(DAYLIGHT, {main_nick("Main"), linked_nick("A", "Main"), linked_nick("B", "main")});
    d.nicks.push_back(linked_nick("Chained", "A"));  // in a run of its own, after all the others
    // A higher run number than the 7 of the others places this record last in the file, so it is
    // resolved first, while A still carries its own link.
    d.nicks.back().run = 200;
    d.nicks[0].email = "main@example.org";
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickGroupInfo* ng = nickgroup_of_nick("Main");
    ASSERT_TRUE(ng);
    // Names are appended as they are resolved, from the last record back: Chained, B, then A,
    // behind Main. Chained goes through A to Main. B names its target as "main", so the lookup
    // must ignore case.
    EXPECT_EQ(nicks_of(*ng), (std::vector<std::string>{"Main", "Chained", "B", "A"}));
    for (const char* n : {"A", "B", "Chained"}) EXPECT_EQ(nickgroup_of_nick(n), ng) << n;
    // The provisional groups of the linked nicknames are gone.
    EXPECT_EQ(store().groups.size(), 1u);
    // The group that survives is the one of the chain's end, with its own data.
    EXPECT_EQ(ng->email, "main@example.org");
}

TEST(DaylightNick, BrokenLinksDropTheNickname) {
    struct Case {
        const char* what;
        std::vector<DaylightNick> nicks;  // in file order: resolution runs from the last
        std::string warnings;
        std::vector<std::string> left;
    };
    // A dropped nickname is gone for those resolved after it. With X and Y in file order, Y comes
    // first: it leads to X and back to Y, so it is dropped as circular, and X then finds no Y. In
    // the longer chain A runs into the circle of B and C and is dropped first, then B as circular,
    // then C because B no longer exists.
    const Case cases[] = {
        {"linked to itself",
         {main_nick("Main"), linked_nick("Self", "SELF")},
         "Warning: dropping nick Self with circular link\n",
         {"Main"}},
        {"linked to each other: the second is then linked to nothing",
         {linked_nick("X", "Y"), linked_nick("Y", "X")},
         "Warning: dropping nick Y with circular link\n"
         "Warning: dropping nick X linked to nonexistent nick Y\n",
         {}},
        {"a chain into a circle",
         {main_nick("Main"), linked_nick("C", "B"), linked_nick("B", "C"), linked_nick("A", "B")},
         "Warning: dropping nick A with circular link\n"
         "Warning: dropping nick B with circular link\n"
         "Warning: dropping nick C linked to nonexistent nick B\n",
         {"Main"}},
        {"linked to a name not in the file",
         {main_nick("Main"), linked_nick("Lost", "Casper")},
         "Warning: dropping nick Lost linked to nonexistent nick Casper\n",
         {"Main"}},
        {"linked through a nickname that links to nothing",
         {linked_nick("Far", "Near"), linked_nick("Near", "Nowhere")},
         "Warning: dropping nick Near linked to nonexistent nick Nowhere\n"
         "Warning: dropping nick Far linked to nonexistent nick Near\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadResult r = load(in_file_order(IRCS, c.nicks));
        ASSERT_FALSE(r.fatal) << *r.fatal;
        // The whole text is compared, so the order of the warnings is part of the expectation.
        EXPECT_EQ(r.err, c.warnings);
        std::vector<std::string> left;
        for (const NickInfo& ni : store().nicks) left.push_back(ni.nick.str());
        EXPECT_EQ(left, c.left);
    }
}

TEST(DaylightNick, DroppedNicknamesLeaveTheirGroupToTheIntegrityPass) {
    LoadResult r = load(in_file_order(DAYLIGHT, {main_nick("Main"), linked_nick("Lost", "Casper")}));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    ASSERT_EQ(store().groups.size(), 2u);
    // The newest group stands at the head of the list, so this is the one made for Lost, the last
    // record. Its id has to be saved now, because the integrity pass removes the group.
    std::uint32_t provisional = store().groups.head()->id;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* diag = open_memstream(&text, &size);
    ASSERT_TRUE(diag);
    check_integrity(diag);
    // The stream must be closed before text and size are used: open_memstream brings them up to
    // date on a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(diag);
    std::string printed(text, size);
    std::free(text);
    EXPECT_EQ(printed, "BUG: Nickgroup " + std::to_string(provisional) +
                           " contains nonexistent nickname Lost!  Removing nickname from group.\n");
    // Once its last name is taken out, the provisional group disappears too, and Main's remains.
    EXPECT_EQ(store().groups.size(), 1u);
}

TEST(DaylightNick, LinksToForbiddenNicknames) {
    // A nickname linked to a forbidden one gets no group; a forbidden linked
    // nickname still joins its target's group.
    DaylightNick banned = main_nick("Banned");
    banned.status = 0x0002;
    DaylightNick forbidden_alias = linked_nick("BadAlias", "Main");
    forbidden_alias.status = 0x0002;
    LoadResult r = load(in_file_order(DAYLIGHT, {main_nick("Main"), banned, linked_nick("Follower", "Banned"),
                                                 forbidden_alias}));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    // The nickname itself is still in the store and no warning is printed; it merely has no group,
    // like the forbidden nickname it leads to.
    EXPECT_EQ(nick_find("Follower")->nickgroup, 0u);
    NickInfo* alias = nick_find("BadAlias");
    EXPECT_EQ(alias->status, NS_FORBIDDEN);
    NickGroupInfo* ng = nickgroup_of_nick("Main");
    // Being forbidden does not stop a linked nickname from being resolved: unlike Banned, which
    // has no link, it ends up with the group id of its target.
    EXPECT_EQ(alias->nickgroup, ng->id);
    EXPECT_EQ(nicks_of(*ng), (std::vector<std::string>{"Main", "BadAlias"}));
    // Follower reached a nickname without a link: its provisional group went
    // too, and the integrity pass deletes the nickname itself later.
    EXPECT_EQ(store().groups.size(), 1u);
}

TEST(DaylightNick, LinkedRecordEndsAfterTheLinkWords) {
    // A linked record has no flags, lists or language: the next record starts
    // right after its two words.
    for (DaylightVariant v : both_variants) {
        // After follows the linked record directly in the same run. Its language and mask differ
        // from the defaults of main_nick, so a reader that took too many or too few bytes for
        // Alias would lose them or fail.
        DaylightNick after = main_nick("After");
        after.language = 6;
        after.access = {"a@b"};
        LoadResult r = load(in_file_order(v, {main_nick("Main"), linked_nick("Alias", "Main"), after}));
        ASSERT_FALSE(r.fatal) << *r.fatal;
        NickGroupInfo* ng = nickgroup_of_nick("After");
        ASSERT_TRUE(ng) << variant_name(v);
        EXPECT_EQ(ng->language, 6);
        EXPECT_EQ(ng->access, std::vector<std::string>{"a@b"});
        EXPECT_EQ(nickgroup_of_nick("Alias"), nickgroup_of_nick("Main"));
    }
}

}  // namespace
