// nickserv.db: how each line tag fills the store, and the warnings that
// single bad lines and fields give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/converter/readers/cygnus_test_support.hpp"

namespace {

using namespace cygnus_test;

// One input file and what reading it must leave behind. The warnings are compared as a whole, so
// an empty `err` demands that the reader stays silent, and the state left in the store is judged
// by `check`.
struct Case {
    const char* name;
    std::string body;  // the file after its version line (which is line 1)
    std::string err;   // everything expected on standard error
    // Does nothing unless a case gives its own, so a case that is settled by its warnings alone
    // can stop after `err`.
    std::function<void()> check = [] {};
};

// Runs each case on a store of its own. `settings` is a function rather than a value, so it is
// called again for each read and no case sees a settings object another one has used.
void run_cases(const std::vector<Case>& cases,
               const std::function<CygnusSettings()>& settings = default_settings) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared between cases and nearly all of them load `Alpha`; without the
        // reset, the second case would already get "already exists" warnings.
        fresh_store();
        Outcome out = read_nickserv("NV 3\n" + c.body, settings());
        // EXPECT rather than ASSERT, so that after an unexpected fatal error the warnings are
        // still compared and shown.
        EXPECT_EQ(out.fatal, "");
        EXPECT_EQ(out.err, c.err);
        // An ASSERT that fails inside the lambda returns from the lambda only, so the cases after
        // it still run.
        c.check();
    }
}

// Throws instead of handing back null, so a missing group gives a failure that names the nick
// rather than a null dereference. The exception leaves run_cases too, so the remaining cases of
// that test do not run.
NickGroupInfo& group_of(const char* nick) {
    NickGroupInfo* ng = nickgroup_of_nick(nick);
    if (!ng) throw std::runtime_error(std::string("no group for ") + nick);
    return *ng;
}

// Longer than the 255 characters a nickname keeps. Anything appended to it lies past the cut,
// which gives two different names in the file that become equal once stored.
const std::string long_nick(300, 'n');

// The fields of an NI line, in order: nick, password, registration time, last-seen time, two
// values that nothing here checks, flags, memo limit, time zone index, authentication code, user
// mask and real name. A bad flags field costs the whole nickname, while a bad time or
// authentication code is replaced and the nickname stays.
TEST(CygnusNickserv, NickLineFieldsAndTheirWarnings) {
    run_cases({
        {"a complete line fills nickname and group",
         "NI Alpha secret 1000 2000 0 0 0 25 29 0 alpha@host.example Alpha_R\n", "",
         [] {
             // Looked up in lower case on purpose: the search ignores case, while the stored nick
             // keeps the spelling of the file.
             NickInfo* ni = nick_find("alpha");
             ASSERT_TRUE(ni);
             EXPECT_EQ(ni->nick.view(), "Alpha");
             EXPECT_EQ(ni->time_registered, 1000);
             EXPECT_EQ(ni->last_seen, 2000);
             EXPECT_EQ(ni->last_usermask, "alpha@host.example");
             EXPECT_EQ(ni->last_realname, "Alpha_R");
             EXPECT_EQ(ni->status, 0);
             NickGroupInfo& ng = group_of("Alpha");
             // The password is held as raw bytes with zeros after the text, so it is cut at the
             // first zero before it is compared.
             EXPECT_EQ(std::string(ng.pass.bytes().substr(0, ng.pass.bytes().find('\0'))), "secret");
             EXPECT_EQ(ng.memos.memomax, 25);
             // Index 29 is the table entry for offset 0. An index of 0 would mean the default
             // instead, as TimeZoneIndex shows.
             EXPECT_EQ(ng.timezone, 0);
             EXPECT_EQ(ng.authcode, 0);
             EXPECT_EQ(ng.authset, 0);
             EXPECT_EQ(ng.flags, 0);
             EXPECT_FALSE(ng.suspendinfo);
             EXPECT_EQ(ng.nicks.size(), 1u);
         }},
        {"no nick field", "NI\n", "ns.db:2: Corrupt NI line, ignoring nickname\n",
         [] { EXPECT_TRUE(store().nicks.empty()); }},
        {"too few fields drop the nickname and what follows it",
         "NI Alpha pw 1000\nAC *@*\nUR http://x/\n",
         "ns.db:2: Corrupt NI line, ignoring nickname\n",
         [] {
             // The AC and UR lines have no nickname to belong to and are passed over without a
             // warning; the one expected message is for the NI line itself.
             EXPECT_TRUE(store().nicks.empty());
             EXPECT_TRUE(store().groups.empty());
         }},
        {"flags not a number", "NI Alpha pw 1000 2000 0 0 0x10 10 0 0 a@h R\n",
         "ns.db:2: Flags value for `Alpha' is not a valid number; ignoring nickname\n",
         [] { EXPECT_FALSE(nick_find("Alpha")); }},
        {"bad times become now", "NI Alpha pw soon 12ab 0 0 0 10 0 0 a@h R\n",
         "ns.db:2: time is not a valid number; setting to current time\n"
         "ns.db:2: time is not a valid number; setting to current time\n",
         [] {
             // One warning for each field: `soon` has no digits and `12ab` has digits with letters
             // after them, so a time must be numeric to its last character.
             EXPECT_EQ(nick_find("Alpha")->time_registered, NOW);
             EXPECT_EQ(nick_find("Alpha")->last_seen, NOW);
         }},
        {"duplicate nickname in other case", ni_line("Alpha") + ni_line("ALPHA"),
         "ns.db:3: Nickname `ALPHA' already exists, skipping\n",
         [] { EXPECT_EQ(store().groups.size(), 1u); }},
        {"over-long nick is cut, and a second one collides through the cut",
         ni_line(long_nick) + ni_line(long_nick + "x"),
         "ns.db:2: Truncating nickname `" + long_nick + "' (exceeds NICKMAX-1 characters)\n" +
             "ns.db:3: Truncating nickname `" + long_nick + "x' (exceeds NICKMAX-1 characters)\n" +
             "ns.db:3: Nickname `" + long_nick.substr(0, 255) +
             "' already exists (due to truncation?), skipping\n",
         [] {
             // The two names differ only in character 301. The search for duplicates uses the name
             // after the cut, so the second one is refused, and its warning mentions truncation
             // because the name in the file was not itself a duplicate.
             ASSERT_EQ(store().nicks.size(), 1u);
             EXPECT_EQ(store().nicks.head()->nick.size(), 255u);
         }},
        {"over-long password is cut to 255",
         "NI Alpha " + std::string(300, 'p') + " 1 2 0 0 0 10 0 0 a@h R\n",
         "ns.db:2: Password for `Alpha' truncated to 255 characters\n",
         [] {
             const Password& p = group_of("Alpha").pass;
             // Index 254 is the last character kept and index 255 the terminating zero, so the cut
             // leaves room for the terminator.
             EXPECT_EQ(p[254], 'p');
             EXPECT_EQ(p[255], 0);
         }},
        {"auth code not a number", "NI Alpha pw 1 2 0 0 -2147483648 10 0 code a@h R\n",
         "ns.db:2: Authentication code for `Alpha' is not a valid number; clearing\n"
         "ns.db:2: WAITAUTH set for `Alpha' but no authentication code!  Corrupt database?\n",
         [] { EXPECT_EQ(group_of("Alpha").authcode, 0); }},
        {"auth code with WAITAUTH stays and is stamped now",
         ni_line("Alpha", "2147483648", "10", "0", "123456789"), "",
         [] {
             // 2147483648 is bit 31, the WAITAUTH flag. The case above writes the same bit as
             // -2147483648, so both the signed and the unsigned spelling must be accepted.
             EXPECT_EQ(group_of("Alpha").authcode, 123456789);
             // The line has no field for when the code was set, so the current time stands in for
             // it.
             EXPECT_EQ(group_of("Alpha").authset, NOW);
         }},
        {"auth code without WAITAUTH is cleared", ni_line("Alpha", "0", "10", "0", "123456789"),
         "ns.db:2: `Alpha' has authentication code, but WAITAUTH not set (corrupt database?); "
         "clearing authcode\n",
         [] {
             // A code is kept only together with the flag. Clearing it leaves `authset` at 0 as
             // well, so the group does not look as if it were waiting for authentication.
             EXPECT_EQ(group_of("Alpha").authcode, 0);
             EXPECT_EQ(group_of("Alpha").authset, 0);
         }},
        {"a longer first field counts by its first two characters",
         "NIX Alpha pw 1 2 0 0 0 10 0 0 a@h R\n", "", [] { EXPECT_TRUE(nick_find("Alpha")); }},
        {"ignored tags say nothing",
         "LO x\nSS 1 2\nUN\nNA a\nFW b\nAG c\nZZ top\n" + ni_line("Alpha"), ""},
    });
}

TEST(CygnusNickserv, FlagBits) {
    // Written to the line in decimal, as 536875143, because the reader refuses a hexadecimal flags
    // field.
    constexpr long all_mapped = 0x1 | 0x2 | 0x4 | 0x80 | 0x1000 | (1L << 29);
    run_cases({
        {"group flag bits and services operator", ni_line("Alpha", std::to_string(all_mapped)), "",
         [] {
             // Six bits go in and six come out, five here and one in `os_priv`. Neither 0x4 nor
             // bit 29 appears in the result, so the file's bits are translated, not copied.
             EXPECT_EQ(group_of("Alpha").flags, 0x1 | 0x2 | 0x80 | 0x40 | 0x2000);
             EXPECT_EQ(group_of("Alpha").os_priv, 0x1000);
         }},
        {"unmapped bits are dropped",
         ni_line("Alpha", std::to_string(0x8 | 0x10 | 0x20 | 0x100 | 0x800)), "",
         [] {
             // The bits add up to 2360. They vanish without a warning, since the expected error
             // text is empty.
             EXPECT_EQ(group_of("Alpha").flags, 0);
             EXPECT_EQ(group_of("Alpha").os_priv, 0);
         }},
        {"no-expire marks the main nickname only", ni_line("Alpha", "16384") + "LN Alpha2\n", "",
         [] {
             // 16384 is 0x4000. It ends up in the status of the single nickname, not in the flags
             // of the group, so a link in the same group does not inherit it.
             EXPECT_EQ(nick_find("Alpha")->status, 0x0004);
             EXPECT_EQ(nick_find("Alpha2")->status, 0);
         }},
        {"frozen without a reason line", ni_line("Alpha", "8192"), "",
         [] {
             const auto& si = group_of("Alpha").suspendinfo;
             // Must stop the lambda here, because the lines below dereference `si`.
             ASSERT_TRUE(si);
             EXPECT_EQ(si->who.view(), "<unknown>");
             // The placeholder for a frozen nickname that has no FR line. With one, its text is
             // used instead: blanks before the text are skipped and a blank at its end is kept.
             EXPECT_EQ(si->reason, "Unknown (imported from Cygnus)");
             EXPECT_EQ(si->suspended, NOW);
             // The flag carries no end date, and 0 is what the imported suspension gets.
             EXPECT_EQ(si->expires, 0);
         }},
        {"frozen with a reason line", ni_line("Alpha", "8192") + "FR   Spamming, again \n", "",
         [] { EXPECT_EQ(group_of("Alpha").suspendinfo->reason, "Spamming, again "); }},
        {"reason line without the frozen flag", ni_line("Alpha") + "FR Spamming\n",
         "ns.db:3: FR line for `Alpha', but FREEZE flag not set (corrupt database?), ignoring\n",
         [] { EXPECT_FALSE(group_of("Alpha").suspendinfo); }},
        {"reason line without text", ni_line("Alpha", "8192") + "FR\n",
         "ns.db:3: Corrupt FR line, ignoring\n"},
    });
}

TEST(CygnusNickserv, MemoLimits) {
    struct Limit {
        const char* field;
        const char* flags;
        // As wide as the stored limit's largest accepted value, 32767. A limit of 40000 would not
        // fit in 16 bits, so it has to be refused before it is narrowed.
        std::int16_t expected;
        const char* warning;  // after "ns.db:2: Memo limit for `Alpha' "
    };
    // A null warning means the line must be accepted in silence. 0 is a limit in its own right and
    // does not turn into the default.
    const Limit limits[] = {
        {"0", "0", 0, nullptr},
        {"32767", "0", 32767, nullptr},
        {"-1", "0", MEMOMAX_DEFAULT, "is out of range; setting to default"},
        {"40000", "0", MEMOMAX_DEFAULT, "is out of range; setting to default"},
        {"many", "0", MEMOMAX_DEFAULT, "is not a valid number; setting to default"},
        {"10", "1024", 0, nullptr},  // the no-memo bit forces 0
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.field);
        fresh_store();
        Outcome out = read_nickserv("NV 3\n" + ni_line("Alpha", l.flags, l.field));
        // The null test has to come before the concatenation, since adding a null `const char*` to
        // a std::string is undefined.
        EXPECT_EQ(out.err, l.warning
                               ? std::string("ns.db:2: Memo limit for `Alpha' ") + l.warning + "\n"
                               : "");
        EXPECT_EQ(group_of("Alpha").memos.memomax, l.expected);
    }

    // With the reset option the field is not even looked at; the no-memo
    // bit still wins.
    CygnusSettings reset = default_settings();
    // `many` would give a warning and 7 would be stored without this option; with it, both end as
    // the default and nothing is reported.
    reset.reset_memo_limits = true;
    fresh_store();
    Outcome out = read_nickserv("NV 3\n" + ni_line("Alpha", "0", "many") +
                                    ni_line("Beta", "0", "7") + ni_line("Gamma", "1024"),
                                reset);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(group_of("Alpha").memos.memomax, MEMOMAX_DEFAULT);
    EXPECT_EQ(group_of("Beta").memos.memomax, MEMOMAX_DEFAULT);
    // Flag 1024 is applied over the reset, so the default does not reopen memos for a group that
    // had them turned off.
    EXPECT_EQ(group_of("Gamma").memos.memomax, 0);
}

// Valid indexes run from 1 to 74, and 0 silently means the default. Without the table there is no
// range to check, so 999 passes quietly, but the field must still be a number and `GMT` is
// reported either way.
TEST(CygnusNickserv, TimeZoneIndex) {
    struct Zone {
        const char* field;
        bool with_table;
        std::int16_t expected;
        const char* warning;  // after "ns.db:2: Timezone index for `Alpha' "
    };
    const Zone zones[] = {
        {"1", true, -720, nullptr},
        {"29", true, 0, nullptr},
        {"74", true, 780, nullptr},
        {"0", true, TIMEZONE_DEFAULT, nullptr},
        {"75", true, TIMEZONE_DEFAULT, "is out of range; setting to default"},
        {"-3", true, TIMEZONE_DEFAULT, "is out of range; setting to default"},
        {"GMT", true, TIMEZONE_DEFAULT, "is not a valid number; setting to default"},
        {"5", false, TIMEZONE_DEFAULT, nullptr},
        {"999", false, TIMEZONE_DEFAULT, nullptr},
        {"GMT", false, TIMEZONE_DEFAULT, "is not a valid number; setting to default"},
    };
    for (const Zone& z : zones) {
        SCOPED_TRACE(std::string(z.field) + (z.with_table ? " with table" : " without table"));
        fresh_store();
        // The settings come from the option parser rather than from a field set by hand, so this
        // also covers the effect of `-no-timezones`.
        CygnusSettings s =
            cygnus_parse_options(z.with_table ? ReaderOptions{"carryover"}
                                              : ReaderOptions{"carryover", "-no-timezones"});
        Outcome out = read_nickserv("NV 3\n" + ni_line("Alpha", "0", "10", z.field), s);
        EXPECT_EQ(out.err,
                  z.warning ? std::string("ns.db:2: Timezone index for `Alpha' ") + z.warning + "\n"
                            : "");
        EXPECT_EQ(group_of("Alpha").timezone, z.expected);
    }
}

TEST(CygnusNickserv, Links) {
    run_cases({
        {"links join the group and copy the times", ni_line("Alpha") + "LN a1  a2\n", "",
         [] {
             NickGroupInfo& ng = group_of("Alpha");
             // The main nickname and its two links. The double blank between `a1` and `a2` must
             // not produce an empty name, and the indexing below relies on the size.
             ASSERT_EQ(ng.nicks.size(), 3u);
             EXPECT_EQ(ng.nicks[1].view(), "a1");
             EXPECT_EQ(ng.nicks[2].view(), "a2");
             EXPECT_EQ(nick_find("a2")->nickgroup, ng.id);
             // An LN line holds only names, so the times 1000 and 2000 come from the NI line
             // before it. The user mask is not copied.
             EXPECT_EQ(nick_find("a2")->time_registered, 1000);
             EXPECT_EQ(nick_find("a2")->last_seen, 2000);
             EXPECT_FALSE(nick_find("a2")->last_usermask);
         }},
        {"a colliding link is skipped, the others still join",
         ni_line("Alpha") + ni_line("Beta") + "LN b1 ALPHA b2\n",
         "ns.db:4: Nickname `ALPHA' (link to `Beta') already exists, skipping\n",
         [] {
             // Beta, b1 and b2: the collision in the middle of the line skips that one name and
             // does not end the line.
             EXPECT_EQ(group_of("Beta").nicks.size(), 3u);
             EXPECT_EQ(group_of("Alpha").nicks.size(), 1u);
             // Compares addresses, so it proves that the link leads to the same group object and
             // not to an equal copy.
             EXPECT_EQ(nickgroup_of_nick("b2"), &group_of("Beta"));
         }},
        {"over-long link is cut and may collide through the cut",
         ni_line("Alpha") + "LN " + long_nick + " " + long_nick + "y\n",
         "ns.db:3: Truncating nickname `" + long_nick + "' (exceeds NICKMAX-1 characters)\n" +
             "ns.db:3: Truncating nickname `" + long_nick + "y' (exceeds NICKMAX-1 characters)\n" +
             "ns.db:3: Nickname `" + long_nick.substr(0, 255) +
             "' (link to `Alpha') already exists" + " (due to truncation?), skipping\n",
         [] { EXPECT_EQ(group_of("Alpha").nicks.size(), 2u); }},
        {"everything after a skipped nickname is ignored, links one by one",
         ni_line("Alpha") + ni_line("alpha") +
             "LN a1 a2\nMO 1 0 5 Bob hi\nAC *@*\nUR http://x/\nEM a@x\n" + "TE t@x\nDE 2 2 1\n",
         "ns.db:3: Nickname `alpha' already exists, skipping\n"
         "ns.db:4: Ignoring link `a1' to ignored nickname\n"
         "ns.db:4: Ignoring link `a2' to ignored nickname\n",
         [] {
             EXPECT_FALSE(nick_find("a1"));
             // After a skipped nickname there is no current one; the lines must not fall back to
             // Alpha, the last nickname accepted. The DE line raises no warning, because the
             // skipped nickname, both ignored links and the ignored memo are counted.
             NickGroupInfo& ng = group_of("Alpha");
             EXPECT_TRUE(ng.memos.memos.empty());
             EXPECT_TRUE(ng.access.empty());
             EXPECT_FALSE(ng.url);
             EXPECT_FALSE(ng.email);
         }},
        {"links before any nickname", "LN early\n",
         "ns.db:2: Ignoring link `early' to ignored nickname\n",
         [] { EXPECT_TRUE(store().nicks.empty()); }},
    });
}

// The TE address wins over the EM address whichever comes first. That a TE line was seen is
// remembered for one group only, so Beta's EM address is stored although Alpha had a TE line.
TEST(CygnusNickserv, AddressesAndAccessMasks) {
    // A nickname with both WAITAUTH and a code, the one state in which a TE line is accepted
    // without a warning here.
    const std::string waiting = ni_line("Alpha", "2147483648", "10", "0", "555555555");
    run_cases({
        {"TE before EM keeps the TE address", waiting + "TE t@x\nEM e@x\n", "",
         [] { EXPECT_EQ(group_of("Alpha").email, "t@x"); }},
        {"EM before TE is replaced by the TE address", waiting + "EM e@x\nTE t@x\n", "",
         [] {
             EXPECT_EQ(group_of("Alpha").email, "t@x");
             EXPECT_EQ(group_of("Alpha").authcode, 555555555);
         }},
        {"TE without an auth code draws a nine-digit code", ni_line("Alpha") + "TE t@x\n",
         "ns.db:3: TE line for nickname `Alpha' without authentication code!  Assigning new "
         "code.\n",
         [] {
             // Only the range can be checked, as the code is newly drawn; the bounds are the
             // smallest and largest nine-digit numbers.
             EXPECT_GE(group_of("Alpha").authcode, 100000000);
             EXPECT_LE(group_of("Alpha").authcode, 999999999);
             EXPECT_EQ(group_of("Alpha").authset, NOW);
             EXPECT_EQ(group_of("Alpha").email, "t@x");
         }},
        {"the TE mark belongs to its own group",
         waiting + "TE t@x\n" + ni_line("Beta") + "EM b@x\n", "",
         [] { EXPECT_EQ(group_of("Beta").email, "b@x"); }},
        {"missing fields", ni_line("Alpha") + "TE\nEM\nUR\nAC\n",
         "ns.db:3: Corrupt TE line, ignoring\nns.db:5: Corrupt UR line, ignoring\n"
         "ns.db:6: Corrupt AC line, ignoring\n",
         [] {
             EXPECT_FALSE(group_of("Alpha").email);
             EXPECT_FALSE(group_of("Alpha").url);
         }},
        {"web address and access masks in order",
         ni_line("Alpha") + "UR http://a.example/\nAC *a@*\nAC *b@*\n", "",
         [] {
             EXPECT_EQ(group_of("Alpha").url, "http://a.example/");
             // Each AC line appends one mask, and the order of the file is kept.
             EXPECT_EQ(group_of("Alpha").access, (std::vector<std::string>{"*a@*", "*b@*"}));
         }},
    });
}

TEST(CygnusNickserv, Memos) {
    const std::string sender(300, 's');
    run_cases({
        {"a memo with its text",
         ni_line("Alpha") + "MO 7 3 500 Bob see  you later\r\nMO 8 6 600 Carl x\n", "",
         [] {
             const auto& memos = group_of("Alpha").memos.memos;
             ASSERT_EQ(memos.size(), 2u);
             EXPECT_EQ(memos[0].number, 7u);
             // The file says 3, and the next memo says 6 and ends as 0: bit 0 is carried over,
             // bits 1 and 2 are dropped.
             EXPECT_EQ(memos[0].flags, 1);
             EXPECT_EQ(memos[0].time, 500);
             EXPECT_EQ(memos[0].sender.view(), "Bob");
             // The text is the rest of the line as it stands, with the inner double blank kept and
             // the carriage return removed along with the newline.
             EXPECT_EQ(memos[0].text, "see  you later");
             EXPECT_EQ(memos[1].flags, 0);
         }},
        {"text of blanks only is an empty text", ni_line("Alpha") + "MO 1 0 5 Bob   \n", "",
         [] { EXPECT_EQ(group_of("Alpha").memos.memos.at(0).text, ""); }},
        {"bad memo lines",
         ni_line("Alpha") + "MO 1 0 5 Bob\nMO x 0 5 Bob hi\nMO 1 y 5 Bob hi\nMO 1 0 late Bob hi\n",
         "ns.db:3: Corrupt MO line, ignoring\n"
         "ns.db:4: Memo number is not a valid number; ignoring memo\n"
         "ns.db:5: Flag value is not a valid number; ignoring memo\n"
         "ns.db:6: time is not a valid number; setting to current time\n",
         [] {
             const auto& memos = group_of("Alpha").memos.memos;
             // The survivor is the last line: a bad number or flag value drops the memo, a bad
             // time is only replaced. The first line fails because nothing follows the sender;
             // blanks after it would have made an empty text.
             ASSERT_EQ(memos.size(), 1u);
             EXPECT_EQ(memos[0].time, NOW);
         }},
        {"over-long sender is cut", ni_line("Alpha") + "MO 1 0 5 " + sender + " hi\n",
         "ns.db:3: Truncating sender nickname `" + sender + "' (exceeds NICKMAX-1 characters)\n",
         [] { EXPECT_EQ(group_of("Alpha").memos.memos.at(0).sender.size(), 255u); }},
    });
}

TEST(CygnusNickserv, CheckLine) {
    const std::string body = ni_line("Alpha") + "LN a1 a2\nMO 1 0 5 Bob hi\nNI\n";
    const std::string dropped = "ns.db:5: Corrupt NI line, ignoring nickname\n";
    run_cases({
        {"matching counts, with a dropped nickname counted", body + "DE 2 2 1\n", dropped},
        {"every count wrong", body + "DE 5 0 -1\n",
         dropped + "Warning: bad nickname count (5 expected, 2 found)--database may be corrupt\n"
                   "Warning: bad link count (0 expected, 2 found)--database may be corrupt\n"
                   "Warning: bad memo count (-1 expected, 1 found)--database may be corrupt\n"},
        {"a short check line compares what it has", body + "DE 3\n",
         dropped + "Warning: bad nickname count (3 expected, 2 found)--database may be corrupt\n"
                   "Warning: check line corrupt; database may be invalid\n"},
        {"links and memos without a nickname still count", "LN x y\nMO 1 0 5 Bob hi\nDE 0 2 1\n",
         "ns.db:2: Ignoring link `x' to ignored nickname\nns.db:2: Ignoring link `y' to ignored "
         "nickname\n"},
    });
}

TEST(CygnusNickserv, LongLinesAreReadInPieces) {
    // 4095 characters make one line; the rest of the line is read as the
    // next one, whose tag ("xx") means nothing.
    const std::string mask(5000, 'x');
    run_cases({
        {"line numbers count the pieces", ni_line("Alpha") + "AC " + mask + "\nUR\n",
         "ns.db:5: Corrupt UR line, ignoring\n",
         [] {
             ASSERT_EQ(group_of("Alpha").access.size(), 1u);
             EXPECT_EQ(group_of("Alpha").access[0].size(), 4092u);
         }},
    });
}

TEST(CygnusNickserv, VersionLine) {
    struct Bad {
        const char* text;
        const char* fatal;
    };
    // These texts bring their own version line, so run_cases cannot be used. The tag must be
    // exactly `NV`: `NVX` is refused here, although `NIX` passes as NI further down a file. With
    // the empty text, the NI line itself is taken for the version line.
    const Bad bad[] = {
        {"", "ns.db: Version number missing\n"},
        {"\n", "ns.db: Version number missing\n"},
        {"NV\n", "ns.db: Version number missing\n"},
        {"NVX 3\n", "ns.db: Version number missing\n"},
        {"CV 3\n", "ns.db: Version number missing\n"},
        {"NV 2\n", "ns.db: Bad version number (expected 3, got 2)\n"},
        {"NV three\n", "ns.db: Bad version number (expected 3, got 0)\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        fresh_store();
        Outcome out = read_nickserv(std::string(b.text) + ni_line("Alpha"));
        EXPECT_EQ(out.fatal, b.fatal);
        // The version is checked before anything is loaded, so a refused file leaves no nickname
        // behind.
        EXPECT_FALSE(nick_find("Alpha"));
    }
    fresh_store();
    // The version is read by its leading digits, so `3x` counts as 3 and `three` above as 0. This
    // is looser than the number fields of an NI line, where `12ab` is refused.
    EXPECT_EQ(read_nickserv("NV 3x\n" + ni_line("Alpha")).fatal, "");
}

}  // namespace
