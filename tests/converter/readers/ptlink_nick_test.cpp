// nick.db: the header and versions 6 to 11, the record layout of each
// version, password methods, status, flags, suspension, languages, lists,
// counts and the resolution of linked nicknames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/integrity.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/ptlink_fixtures.hpp"

namespace {

using namespace ptlink_testing;

// Checks the reader of nick.db from outside. Each test describes records, lets the generator write
// them or puts hand-made bytes in place of nick.db, runs a full load and compares the printed
// warnings, the fatal message and the global store. A load empties that store first, so pointers
// from nick_find() or nickgroup_of_nick() belong to the latest load and must be fetched again
// after the next one. Expected messages say DIR where the temporary directory's path would stand.
const char* const md5_warning =
    "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
    "         encryption module in your Services configuration.\n";
// Printed when a record's method differs from the one seen before. Its place before or after the
// MD5 text depends on record order, so tests join the two strings in the order they expect.
const char* const mixed_warning = "Warning: mixed encryption methods in use; some passwords may not be usable.\n";

// Takes the expected count as a signed int because the message prints it signed: a stored
// 0xFFFFFFFF shows up as -1.
std::string count_warning(int expected, int got, const char* what = "nicks", const char* file = "nick.db") {
    return "DIR/" + std::string(file) + ": warning: expected " + std::to_string(expected) + " " + what + ", got " +
           std::to_string(got) +
           "\n    This means that your data files may be corrupt.  It may also be the\n"
           "    result of a bug in some versions of PTlink Services.\n";
}

// A record that sets every field the reader keeps, and the ones it skips.
PtlinkNick full_record() {
    // Fields the reader skips get values of their own, so a layout that is off by one field puts a
    // recognisable wrong value into a kept one instead of a harmless zero.
    PtlinkNick n;
    n.leading = 0xDEADBEEF;
    n.nick = "Alice";
    // The length 5 is needed because the literal holds a zero byte that would otherwise end it.
    // With 27 more characters the password fills all 32 bytes and has no terminator, so a reader
    // that treats it as a C string loses data.
    n.pass = std::string("\x01\x00\xFFpw", 5) + std::string(27, 'x');
    n.unused_block = "block-not-read!!";
    n.url = "http://alice.example.org/";
    n.unused_str1 = "skip1";
    n.email = "alice@example.org";
    n.unused_str2 = "skip2";
    n.unused_str3 = std::nullopt;
    n.last_usermask = "alice@home";
    n.last_realname = "Alice L";
    n.last_quit = "bye";
    n.registered = 1000;
    n.unused_time1 = 1;
    n.last_seen = 3000;
    n.last_email_request = 2;
    n.unused_time2 = 3;
    // This bit comes out as NS_NOEXPIRE, while the two group flags below keep their values and
    // arrive as 0x0011.
    n.status = 0x0004;
    n.unused_word1 = 4;
    n.unused_short1 = 5;
    n.unused_short2 = 6;
    n.flags = 0x0001 | 0x0010;
    n.unused_word2 = 7;
    n.ajoin = {"#a", "#b"};
    n.memomax = 42;
    // Memo flags 0x0003 go in and 1 comes out: the bit 0x0002 is dropped on the way.
    n.memos = {{5, 0x0003, 4000, "Bob", "hello"}};
    n.unused_short3 = 8;
    // A text, a null and an empty string take different numbers of bytes, so skipping them
    // correctly needs the length of each one.
    n.unused_strings = {"x", std::nullopt, ""};
    n.unused_short4 = 9;
    n.unused_short5 = 10;
    n.language = 3;
    return n;
}

// Checks what full_record() gives, e-mail and all, in the store.
void expect_full_record(bool has_email) {
    // A failed ASSERT here leaves this helper but not the test that called it, so the caller's
    // later checks still run.
    NickInfo* ni = nick_find("Alice");
    ASSERT_TRUE(ni);
    NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
    ASSERT_TRUE(ng);
    EXPECT_EQ(pass_bytes(ng->pass), std::string("\x01\x00\xFFpw", 5) + std::string(27, 'x'));
    // The file supplies 32 bytes and the store's field is read here up to 256, so the other 224
    // must be zero and not leftovers.
    EXPECT_EQ(pass_bytes(ng->pass, 256).substr(32), std::string(224, '\0'));
    EXPECT_EQ(ng->url, "http://alice.example.org/");
    if (has_email) {
        EXPECT_EQ(ng->email, "alice@example.org");
    } else {
        EXPECT_FALSE(ng->email);
    }
    EXPECT_EQ(ni->last_usermask, "alice@home");
    EXPECT_EQ(ni->last_realname, "Alice L");
    EXPECT_EQ(ni->last_quit, "bye");
    EXPECT_EQ(ni->time_registered, 1000);
    EXPECT_EQ(ni->last_seen, 3000);
    EXPECT_EQ(ni->status, NS_NOEXPIRE);
    EXPECT_EQ(ng->flags, 0x0011);
    EXPECT_FALSE(ng->suspendinfo);
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#a", "#b"}));
    EXPECT_EQ(ng->memos.memomax, 42);
    ASSERT_EQ(ng->memos.memos.size(), 1u);
    EXPECT_EQ(ng->memos.memos[0].number, 5u);
    EXPECT_EQ(ng->memos.memos[0].flags, 1);
    EXPECT_EQ(ng->memos.memos[0].time, 4000);
    EXPECT_EQ(ng->memos.memos[0].sender, "Bob");
    EXPECT_EQ(ng->memos.memos[0].text, "hello");
    // Language 3 of the file is number 9 in the store. It is the last field set in the record, so
    // a right value also shows that everything before it was read at the right length.
    EXPECT_EQ(ng->language, 9);
    // The record sets neither of these, so the group must keep its defaults.
    EXPECT_EQ(ng->os_priv, 0);
    EXPECT_EQ(ng->channelmax, CHANMAX_DEFAULT);
}

// Tries both sides of the accepted range 6 to 11, a wrong first byte, and headers cut at different
// points.
TEST(PtlinkNick, HeaderAndVersionBounds) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
    };
    const std::string wrong = "Wrong version number on DIR/nick.db\n";
    auto empty_file = [](std::uint16_t version) {
        // Below version 10 the records sit in 256 runs, each closed by a zero byte, so even an
        // empty file needs 256 of them. From version 10 on the file simply stops after the count.
        return Bytes().u8(0xFF).u16(version).u32(0).s + (version < 10 ? std::string(256, '\0') : "");
    };
    // A header that ends before the version is complete counts as a wrong version. Once the
    // version is accepted, a short count is a read error instead.
    const Case cases[] = {
        {"version 5, one below", empty_file(5), wrong},
        {"version 6, the lowest", empty_file(6), std::nullopt},
        {"version 9", empty_file(9), std::nullopt},
        {"version 10", empty_file(10), std::nullopt},
        {"version 11, the highest", empty_file(11), std::nullopt},
        {"version 12, one above", empty_file(12), wrong},
        {"version 0xFFFF", empty_file(0xFFFF), wrong},
        {"first byte 0xFE", Bytes().u8(0xFE).u16(10).u32(0).s, wrong},
        {"first byte 0", Bytes().u8(0).u16(10).u32(0).s, wrong},
        {"empty file", "", wrong},
        {"version cut short", Bytes().u8(0xFF).u8(0).s, wrong},
        {"no expected count", Bytes().u8(0xFF).u16(10).u16(0).s, "Read error on DIR/nick.db\n"},
    };
    for (const Case& c : cases) {
        LoadResult r = load_with(nicks_only({}), "nick.db", c.content);
        EXPECT_EQ(r.fatal, c.fatal) << c.what;
        // Warnings are compared just for the accepted files; for the others the fatal text is what
        // matters.
        if (!c.fatal) {
            EXPECT_EQ(r.err, "") << c.what;
        }
    }
}

TEST(PtlinkNick, EveryVersionReadsItsLayout) {
    for (std::uint16_t version = 6; version <= 11; ++version) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // Bob follows Alice so that a record read too short or too long is noticed at the next
        // one, even if Alice's own fields look right.
        PtlinkData d = nicks_only({full_record(), nick("Bob")}, version);
        // Puts both records into run 7, which keeps them next to each other in the versions that
        // have runs. Versions 10 and 11 have none.
        same_run(d);
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        // Version 6 has no e-mail field, so the address set in full_record() cannot arrive there.
        expect_full_record(version >= 7);
        // The record after it lines up too.
        NickGroupInfo* bob = nickgroup_of_nick("Bob");
        ASSERT_TRUE(bob);
        EXPECT_EQ(nick_find("Bob")->last_realname, "Real Bob");
        // Seven bytes are compared, six of text and the zero after them, to show that the password
        // ends where it should.
        EXPECT_EQ(pass_bytes(bob->pass, 7), "Bob-pw" + std::string(1, '\0'));
        EXPECT_EQ(store().nicks.size(), 2u);
        EXPECT_EQ(store().groups.size(), 2u);
    }
}

// Version 6 written out by hand: no 16-byte block, no e-mail address and no
// time after last seen. Read with the layout of version 7, the third string
// would become the e-mail address and every later field would shift.
TEST(PtlinkNick, VersionSixLayoutByHand) {
    Bytes b;
    // First byte, version 6, and a count of one record, which matches what follows so that no
    // count warning is printed.
    b.u8(0xFF).u16(6).u32(1);
    b.u8(1);  // a record in the first run
    b.field("Old", 32).field("oldpass", 32);
    b.str("http://old.example/").str("unused").str("unused").str("unused");
    b.str("old@host").str("Old Timer").str("gone");
    // Four times: registered 111, one skipped, last seen 333, one skipped. Version 7 and later
    // have a further time after last seen.
    b.u32(111).u32(0).u32(333).u32(0);
    // The first word is the status. The null string stands where a linked record would name its
    // target, so this nickname is its own master and its flags and lists follow.
    b.u16(0x0004).u16(0).u32(0).u16(0).str(nullptr).u16(0);
    // Flag 0x0008 is kept as it is. No suspension bit is set, so no expiry time may be written
    // here.
    b.u32(0x0008).u32(0);
    b.u16(1).str("#old");
    // No memos, then a memo limit of 7.
    b.u16(0).u16(7);
    // The last of these words is the language: 2 in the file, 7 in the store.
    b.u16(0).u16(0).u16(0).u16(0).u16(2);
    // Closes the first run, and the 255 zero bytes after it are the remaining empty runs, 256 in
    // all.
    b.u8(0);
    b.s += std::string(255, '\0');
    LoadResult r = load_with(nicks_only({}), "nick.db", b.s);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickInfo* ni = nick_find("Old");
    ASSERT_TRUE(ni);
    NickGroupInfo* ng = nickgroup_find(ni->nickgroup);
    ASSERT_TRUE(ng);
    EXPECT_EQ(ng->url, "http://old.example/");
    EXPECT_FALSE(ng->email);
    EXPECT_EQ(ni->last_usermask, "old@host");
    EXPECT_EQ(ni->last_realname, "Old Timer");
    EXPECT_EQ(ni->last_quit, "gone");
    EXPECT_EQ(ni->time_registered, 111);
    EXPECT_EQ(ni->last_seen, 333);
    EXPECT_EQ(ni->status, NS_NOEXPIRE);
    EXPECT_EQ(ng->flags, 0x0008);
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#old"}));
    EXPECT_EQ(ng->memos.memomax, 7);
    EXPECT_EQ(ng->language, 7);
}

TEST(PtlinkNick, RecordsWithoutRunsEndAtTheEndOfTheFile) {
    for (std::uint16_t version : {10, 11}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // With zero records the file ends right after the count, which must be a normal end and
        // not a read error.
        for (int records : {0, 1, 3}) {
            std::vector<PtlinkNick> nicks;
            for (int i = 0; i < records; ++i) nicks.push_back(nick("n" + std::to_string(i)));
            LoadResult r = load(nicks_only(nicks, version));
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(store().nicks.size(), static_cast<std::size_t>(records));
        }
        // A file that ends inside the leading word of a record ends where that
        // word begins; one that ends inside the record is a read error.
        PtlinkData two = nicks_only({nick("first"), nick("second")}, version);
        std::string whole = file_of(two, "nick.db");
        std::string one = file_of(nicks_only({nick("first")}, version), "nick.db");
        // Both files start with the same header length and the same first record, so the size of
        // the shorter one is the offset of the second record in the longer one.
        std::size_t second_starts = one.size();
        // One or three bytes of the four-byte leading word are left. The load succeeds with the
        // first nickname, and only the count, 2 expected and 1 read, tells that something is
        // missing.
        for (std::size_t extra : {1u, 3u}) {
            LoadResult r = load_with(two, "nick.db", whole.substr(0, second_starts + extra));
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, count_warning(2, 1));
            EXPECT_TRUE(nick_find("first"));
        }
        // Four bytes complete the leading word and the fifth belongs to the record itself, so from
        // here on a short file is fatal.
        LoadResult r = load_with(two, "nick.db", whole.substr(0, second_starts + 5));
        EXPECT_EQ(r.fatal, "Read error on DIR/nick.db\n");
    }
}

TEST(PtlinkNick, RunStructureErrors) {
    for (std::uint16_t version : {6, 9}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        PtlinkData d = nicks_only({nick("Solo")}, version);
        same_run(d);
        const std::string good = file_of(d, "nick.db");
        // The header is 1 + 2 + 4 = 7 bytes. Runs 0 to 6 are empty and take one zero byte each, so
        // the byte that introduces the record of run 7 is at offset 14.
        const std::size_t record_at = 7 + 7;  // header, count, seven empty runs
        ASSERT_EQ(good[record_at], '\1');
        std::string bad_byte = good;
        bad_byte[record_at] = 2;
        std::string bad_end = good;
        // Ten bytes from the end lies among the closing bytes of the empty runs after the record.
        // A 5 there is neither 1 for a record nor 0 for the end of a run.
        bad_end[good.size() - 10] = '\x05';
        struct Case {
            const char* what;
            std::string content;
            std::optional<std::string> fatal;
        };
        // Errors in the bytes between records, a missing one included, are reported as corruption.
        // Once a 1 has announced a record, running out of data is a read error.
        const Case cases[] = {
            {"complete", good, std::nullopt},
            {"introducing byte 2", bad_byte, "DIR/nick.db is corrupt, aborting.\n"},
            {"a run end of 5", bad_end, "DIR/nick.db is corrupt, aborting.\n"},
            {"end where a run byte is due", good.substr(0, good.size() - 1), "DIR/nick.db is corrupt, aborting.\n"},
            {"end right after the introducing byte", good.substr(0, record_at + 1), "Read error on DIR/nick.db\n"},
            {"end inside the record", good.substr(0, record_at + 40), "Read error on DIR/nick.db\n"},
        };
        for (const Case& c : cases) {
            LoadResult r = load_with(d, "nick.db", c.content);
            EXPECT_EQ(r.fatal, c.fatal) << c.what;
        }
    }
}

TEST(PtlinkNick, ExpectedCountIsCheckedAfterReading) {
    for (std::uint16_t version : {6, 9, 11}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        PtlinkData d = nicks_only({nick("a"), nick("b"), nick("c"), linked("d", "a")}, version);
        // Replaces the count the generator would write, so the header claims 5 while four records
        // follow. The mismatch is a warning and the nicknames are kept.
        d.nick_count = 5;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, count_warning(5, 4));  // linked records count too
        EXPECT_EQ(store().nicks.size(), 4u);
        // Read as a signed number this is -1, which still differs from 4 and is printed that way.
        d.nick_count = 0xFFFFFFFF;
        EXPECT_EQ(load(d).err, count_warning(-1, 4));
    }
}

TEST(PtlinkNick, PasswordMethods) {
    struct Case {
        std::vector<std::uint16_t> methods;
        std::string err;
        std::optional<std::string> fatal;
    };
    const std::string aborting = "DIR/nick.db: password encrypted with unsupported method ";
    // Each warning appears once per load, at the record that causes it. In 0, 3, 0, 3 the second
    // record is both the first change of method and the first MD5 password, and the mixed warning
    // comes first; in 3, 0, 3, 0 the MD5 warning is already out when the change is seen.
    const Case cases[] = {
        {{0, 0, 0}, "", std::nullopt},
        {{3, 3}, md5_warning, std::nullopt},
        {{0, 3, 0, 3}, std::string(mixed_warning) + md5_warning, std::nullopt},
        {{3, 0, 3, 0}, std::string(md5_warning) + mixed_warning, std::nullopt},
        {{2}, "", aborting + "2, aborting\n"},
        {{0, 2}, mixed_warning, aborting + "2, aborting\n"},
        {{3, 1}, std::string(md5_warning) + mixed_warning, aborting + "1, aborting\n"},
        {{0, 0, 65535}, mixed_warning, aborting + "65535, aborting\n"},
    };
    for (const Case& c : cases) {
        std::vector<PtlinkNick> nicks;
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            PtlinkNick n = nick("n" + std::to_string(i));
            n.method = c.methods[i];
            nicks.push_back(n);
        }
        LoadResult r = load(nicks_only(nicks));
        std::string what = testing::PrintToString(c.methods);
        // Compared for failing loads too: a method is checked for mixing before it is rejected, so
        // 0 followed by 2 prints the mixed warning and then aborts.
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.fatal, c.fatal) << what;
    }
}

TEST(PtlinkNick, LinkedRecordsCarryAPasswordMethodToo) {
    PtlinkNick master = nick("Master");
    PtlinkNick alias = linked("Alias", "Master");
    // The master's password is plain, so both warnings can come only from the linked record. Its
    // method has to be checked even though its own group does not survive.
    alias.method = 3;
    LoadResult r = load(nicks_only({master, alias}));
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.err, std::string(mixed_warning) + md5_warning);
}

TEST(PtlinkNick, StatusBits) {
    struct Case {
        std::uint16_t in;
        std::int16_t status;
    };
    // Only 0x0002 and 0x0004 of the file's status have a meaning here; with all sixteen bits set
    // the result is still just those two.
    const Case cases[] = {
        {0x0000, 0},
        {0x0004, NS_NOEXPIRE},
        {0x0002, NS_FORBIDDEN},
        {0x0006, NS_FORBIDDEN | NS_NOEXPIRE},
        {0x0001 | 0x0008 | 0x4000 | 0x8000, 0},  // the store's scratch bits never come in
        {0xFFFF, NS_FORBIDDEN | NS_NOEXPIRE},
    };
    for (const Case& c : cases) {
        PtlinkNick n = nick("Who");
        n.status = c.in;
        // The second nickname shows that taking out the group of a forbidden one leaves its
        // neighbour's alone.
        ASSERT_FALSE(load(nicks_only({n, nick("Other")})).fatal);
        NickInfo* ni = nick_find("Who");
        ASSERT_TRUE(ni);
        EXPECT_EQ(ni->status, c.status) << std::hex << c.in;
        bool forbidden = c.status & NS_FORBIDDEN;
        // A forbidden nickname has no group; the other one keeps its own.
        EXPECT_EQ(ni->nickgroup == 0, forbidden) << std::hex << c.in;
        EXPECT_EQ(store().groups.size(), forbidden ? 1u : 2u) << std::hex << c.in;
        EXPECT_TRUE(nickgroup_of_nick("Other"));
        if (forbidden) {
            // Looks at the first member of each group left, which for the group of an unlinked
            // nickname is that nickname.
            for (NickGroupInfo& ng : store().groups) EXPECT_NE(members(ng)[0], "Who") << std::hex << c.in;
        }
    }
}

TEST(PtlinkNick, GroupFlagsAndSuspension) {
    ::setenv("CARRYOVER_NOW", "1300000000", 1);
    struct Case {
        std::uint32_t in;
        std::int32_t flags;
        bool suspended;
    };
    // The bits that pass through are 0x0FF9. Either 0x0002 or 0x4000 means suspended; neither is
    // stored as a flag, they create the suspension entry instead. So 0xFFFFFFFF gives flags 0x0FF9
    // and a suspension.
    const Case cases[] = {
        {0x00000001, 0x0001, false},
        {0x00000002, 0, true},
        {0x00004000, 0, true},
        {0x00004002, 0, true},
        {0x00000004, 0, false},
        {0x00000FF8, 0x0FF8, false},
        {0x00001000 | 0x2000 | 0x8000 | 0x10000, 0, false},
        {0xFFFFFFFF, 0x0FF9, true},
    };
    for (const Case& c : cases) {
        PtlinkNick n = nick("Owner");
        n.flags = c.in;
        // Set for all cases, but it has a place in the record only when one of the suspension bits
        // is on.
        n.suspend_expires = 1400000000;
        n.language = 4;  // lines up only when the expiry was read exactly when present
        LoadResult r = load(nicks_only({n}));
        ASSERT_FALSE(r.fatal) << std::hex << c.in << ": " << *r.fatal;
        NickGroupInfo* ng = nickgroup_of_nick("Owner");
        ASSERT_TRUE(ng);
        EXPECT_EQ(ng->flags, c.flags) << std::hex << c.in;
        EXPECT_EQ(ng->language, 8) << std::hex << c.in;
        ASSERT_EQ(ng->suspendinfo.has_value(), c.suspended) << std::hex << c.in;
        if (c.suspended) {
            EXPECT_EQ(ng->suspendinfo->who, "<unknown>");
            EXPECT_EQ(ng->suspendinfo->reason, "Unknown (imported from PTlink IRC Services)");
            // The start of the suspension is the current time, fixed through CARRYOVER_NOW so that
            // the result does not depend on the clock. Just the expiry comes from the record.
            EXPECT_EQ(ng->suspendinfo->suspended, 1300000000);
            EXPECT_EQ(ng->suspendinfo->expires, 1400000000);
        }
    }
    ::unsetenv("CARRYOVER_NOW");
}

TEST(PtlinkNick, LanguageMapping) {
    // The numbers 0 to 4 have a counterpart in the store. From 5 up, the largest 16-bit value
    // included, the group gets LANG_DEFAULT.
    const std::pair<std::uint16_t, std::int16_t> cases[] = {
        {0, 0}, {1, 5}, {2, 7}, {3, 9}, {4, 8}, {5, LANG_DEFAULT}, {9, LANG_DEFAULT}, {65535, LANG_DEFAULT},
    };
    for (auto [in, out] : cases) {
        PtlinkNick n = nick("Owner");
        n.language = in;
        ASSERT_FALSE(load(nicks_only({n})).fatal);
        EXPECT_EQ(nickgroup_of_nick("Owner")->language, out) << "language " << in;
    }
}

TEST(PtlinkNick, NullTextsAndLists) {
    PtlinkNick n = nick("Owner");
    n.last_usermask = std::nullopt;
    n.last_realname = std::nullopt;
    n.last_quit = std::nullopt;
    n.url = std::nullopt;
    n.email = std::nullopt;
    n.ajoin = {"#one", std::nullopt, ""};
    n.memomax = -1;
    // The first memo has a sender of 40 characters for a field of 32, a flag that is dropped and a
    // null text; the second has the flag that is kept and empty texts.
    n.memos = {{1, 0x0002, 10, std::string(40, 's'), std::nullopt}, {2, 0x0001, 20, "", ""}};
    n.language = 2;
    LoadResult r = load(nicks_only({n}));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickInfo* ni = nick_find("Owner");
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // A null user mask becomes "@", and a null real name an empty text, while the quit message,
    // URL and e-mail below stay unset.
    EXPECT_EQ(ni->last_usermask, "@");
    EXPECT_EQ(ni->last_realname, "");
    EXPECT_FALSE(ni->last_quit);
    EXPECT_FALSE(ng->url);
    EXPECT_FALSE(ng->email);
    // A null channel name is kept as an empty one: the group keeps its count.
    EXPECT_EQ(ng->ajoin, (std::vector<std::string>{"#one", "", ""}));
    EXPECT_EQ(ng->memos.memomax, -1);
    ASSERT_EQ(ng->memos.memos.size(), 2u);
    EXPECT_EQ(ng->memos.memos[0].flags, 0);
    EXPECT_EQ(ng->memos.memos[0].sender, std::string(32, 's'));
    // A null memo text stays unset and the empty one of the second memo stays an empty text; the
    // two must not be merged.
    EXPECT_FALSE(ng->memos.memos[0].text);
    EXPECT_EQ(ng->memos.memos[1].flags, 1);
    EXPECT_EQ(ng->memos.memos[1].text, "");
    EXPECT_EQ(ng->language, 7);
}

TEST(PtlinkNick, NegativeCountsReadNothing) {
    PtlinkNick n = nick("Owner");
    n.ajoin = {};
    // The counts are signed 16-bit numbers: 0x8000 is -32768 and the 0xFFFF below is -1. Both must
    // read no entries, not tens of thousands.
    n.ajoin_count = 0x8000;
    n.memos = {};
    n.memo_count = 0xFFFF;
    n.language = 1;
    PtlinkData d = nicks_only({n, nick("Next")});
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    EXPECT_TRUE(ng->ajoin.empty());
    EXPECT_TRUE(ng->memos.memos.empty());
    // Language 1 arrives as 5, so the fields after the two lists were still found in their places.
    EXPECT_EQ(ng->language, 5);
    EXPECT_TRUE(nickgroup_of_nick("Next"));
}

TEST(PtlinkNick, HugeCountsDoNotAllocatePastTheFile) {
    PtlinkNick n = nick("Owner");
    n.ajoin = {"#one"};
    n.ajoin_count = 0x7FFF;  // far more than the file holds
    LoadResult r = load(nicks_only({n}));
    EXPECT_EQ(r.fatal, "Read error on DIR/nick.db\n");
}

// A chain C <- B <- A resolves to C's group whatever the order of the file.
TEST(PtlinkNick, LinkChainsInEitherOrder) {
    // The link names differ in case from the nicknames, "carl" for Carl and "BERT" for Bert, so
    // targets must be found without regard to case. The orders put the target before, after and
    // between the records that need it, so links can be resolved only after all records are read.
    const std::vector<std::vector<PtlinkNick>> orders = {
        {nick("Carl"), linked("Bert", "carl"), linked("Anna", "BERT")},
        {linked("Anna", "BERT"), linked("Bert", "carl"), nick("Carl")},
        {linked("Bert", "carl"), nick("Carl"), linked("Anna", "BERT")},
    };
    for (std::uint16_t version : {6, 11}) {
        for (const auto& order : orders) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", first " << order[0].nick);
            LoadResult r = load(nicks_only(order, version));
            ASSERT_FALSE(r.fatal) << *r.fatal;
            EXPECT_EQ(r.err, "");
            NickGroupInfo* ng = nickgroup_of_nick("Carl");
            ASSERT_TRUE(ng);
            // Compares pointers: the three nicknames must share one group object, not hold equal
            // copies.
            EXPECT_EQ(nickgroup_of_nick("Anna"), ng);
            EXPECT_EQ(nickgroup_of_nick("Bert"), ng);
            auto names = members(*ng);
            EXPECT_EQ(names.size(), 3u);
            // Carl stays first as the group's original member. The order of the other two is left
            // open, since it may follow the order of resolution.
            EXPECT_EQ(names[0], "Carl");
            // The groups made for the linked records are gone.
            EXPECT_EQ(store().groups.size(), 1u);
            EXPECT_EQ(store().groups.head(), ng);
        }
    }
}

TEST(PtlinkNick, LinkedRecordEndsAfterTheLink) {
    PtlinkNick alias = linked("Alias", "Master");
    alias.flags = 0x0001;  // not written: linked records have no flags
    alias.ajoin = {"#x"};
    // This word is in the file after the link and has to be skipped, or the master's record would
    // start two bytes early.
    alias.unused_link_tail = 0xABCD;
    PtlinkNick master = nick("Master");
    master.language = 3;
    LoadResult r = load(nicks_only({alias, master}));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    NickGroupInfo* ng = nickgroup_of_nick("Alias");
    ASSERT_TRUE(ng);
    EXPECT_EQ(ng, nickgroup_of_nick("Master"));
    // The shared group has the master's settings, language 3 turned into 9, while the real name
    // checked below stays with the nickname.
    EXPECT_EQ(ng->language, 9);
    EXPECT_TRUE(ng->ajoin.empty());
    EXPECT_EQ(nick_find("Alias")->last_realname, "Real Alias");
}

TEST(PtlinkNick, BrokenLinksAreDropped) {
    struct Case {
        const char* what;
        std::vector<PtlinkNick> nicks;
        std::string err;
        std::vector<std::string> left;
    };
    // The nick list is walked from its head, the record read last.
    const Case cases[] = {
        {"to nobody", {nick("Keep"), linked("Ghost", "Nobody")},
         "Warning: dropping nick Ghost linked to nonexistent nick Nobody\n", {"Keep"}},
        {"through a chain to nobody", {linked("A", "B"), linked("B", "Nobody")},
         "Warning: dropping nick B linked to nonexistent nick Nobody\n"
         "Warning: dropping nick A linked to nonexistent nick B\n",
         {}},
        {"to itself", {linked("Self", "SELF"), nick("Keep")}, "Warning: dropping nick Self with circular link\n",
         {"Keep"}},
        {"in a circle of two", {linked("A", "B"), linked("B", "A")},
         "Warning: dropping nick B with circular link\n"
         "Warning: dropping nick A linked to nonexistent nick B\n",
         {}},
        // X -> A -> B -> A meets A twice before coming back to X.
        {"into a circle", {linked("A", "B"), linked("B", "A"), linked("X", "A")},
         "Warning: dropping nick X with circular link\n"
         "Warning: dropping nick B with circular link\n"
         "Warning: dropping nick A linked to nonexistent nick B\n",
         {}},
    };
    // For A to B and B to nobody, B is read last and therefore visited first. It is dropped, and
    // when A's turn comes its target B is gone as well, so A is reported with B as the missing
    // nick.
    for (const Case& c : cases) {
        LoadResult r = load(nicks_only(c.nicks));
        ASSERT_FALSE(r.fatal) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        std::vector<std::string> left;
        for (NickInfo& ni : store().nicks) left.push_back(ni.nick.str());
        EXPECT_EQ(left, c.left) << c.what;
        // Whatever survives must have a group that exists; a dropped link may not leave a dangling
        // group number behind.
        for (NickInfo& ni : store().nicks) EXPECT_TRUE(nickgroup_find(ni.nickgroup)) << c.what;
    }
}

// A forbidden nickname's group is taken out when the record is read; the
// link resolution must not take it out again, and the group list stays
// whole.
TEST(PtlinkNick, ForbiddenLinkedNicknameLosesItsGroupOnce) {
    PtlinkNick banned = linked("Banned", "Master");
    banned.status = 0x0002;
    // The forbidden record stands between others so that damage to the group list around it would
    // show in the order checked below.
    std::vector<PtlinkNick> nicks = {nick("First"), banned, nick("Master"), nick("Last")};
    LoadResult r = load(nicks_only(nicks));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    NickInfo* ni = nick_find("Banned");
    ASSERT_TRUE(ni);
    EXPECT_EQ(ni->status, NS_FORBIDDEN);
    // Reading the record set its group to 0, and resolving the link then gives it the master's
    // group, although it remains forbidden.
    EXPECT_EQ(ni->nickgroup, nick_find("Master")->nickgroup);
    std::vector<std::string> groups;
    for (NickGroupInfo& ng : store().groups) groups.push_back(members(ng)[0]);
    // New groups go to the head of the list, so they come out in reverse file order. Both the walk
    // and the size are checked, because removing a group twice could upset one without the other.
    EXPECT_EQ(groups, (std::vector<std::string>{"Last", "Master", "First"}));
    EXPECT_EQ(store().groups.size(), 3u);
    EXPECT_EQ(members(*nickgroup_of_nick("Master")), (std::vector<std::string>{"Master", "Banned"}));
    testing::internal::CaptureStderr();
    // Runs the program's own consistency check over the result; it reports on stderr, so no output
    // means it found nothing to object to.
    check_integrity();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PtlinkNick, LinkToAForbiddenNicknameFindsNoGroup) {
    PtlinkNick banned = nick("Banned");
    banned.status = 0x0002;
    LoadResult r = load(nicks_only({banned, linked("Alias", "Banned")}));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");  // group 0 is no group: nothing to warn about
    ASSERT_TRUE(nick_find("Alias"));
    // The target has group 0 and the alias takes that over. Its own group is removed as for any
    // linked nickname, which leaves no groups at all.
    EXPECT_EQ(nick_find("Alias")->nickgroup, 0u);
    EXPECT_TRUE(store().groups.empty());
}

TEST(PtlinkNick, MissingFileIsSkipped) {
    PtlinkData d = nicks_only({nick("Never")});
    // Without a version the generator writes no nick.db. The load then goes on silently, and the
    // record given above never reaches the store.
    d.nick_version.reset();
    LoadResult r = load(d);
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(store().nicks.empty());
}

}  // namespace
