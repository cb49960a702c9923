// chanserv.db: channels, their nickname references, access lists, autokicks
// and mode locks, each with the warnings of its bad lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/converter/readers/cygnus_test_support.hpp"

namespace {

using namespace cygnus_test;

// Alpha (linked: Alpha2) and Beta (linked: Beta2) and Gamma are plain
// groups; Banned is forbidden; Orphan has no group.
void load_nicknames() {
    // The nicknames go through the nickname reader itself, so linked names join their groups as
    // they would in a real import. The ASSERT below leaves only this helper, not the test that
    // called it.
    Outcome out = read_nickserv("NV 3\n" + ni_line("Alpha") + "LN Alpha2\n" + ni_line("Beta") +
                                "LN Beta2\n" + ni_line("Gamma") + ni_line("Banned"));
    ASSERT_EQ(out.err, "");
    // Set after loading, so Banned keeps its group and is refused for its status alone. Orphan is
    // the opposite case: an ordinary status but no group.
    nick_find("Banned")->status |= NS_FORBIDDEN;
    nick_create("Orphan");
}

std::uint32_t group_id(const char* nick) {
    // The result is not checked for null, so this may be called only for nicknames that have a
    // group, not for Orphan.
    return nickgroup_of_nick(nick)->id;
}

struct Case {
    const char* name;
    std::string body;  // after the version line, which is line 1
    // The complete warning text, compared for equality, so an unexpected extra warning fails the
    // case. The first line of body is reported as cs.db:2.
    std::string err;
    // Does nothing by default, for cases whose warnings say enough.
    std::function<void()> check = [] {};
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_store();
        // Founders, successors and access entries are resolved against stored nicknames while the
        // channel file is read, so the nicknames have to be there first.
        load_nicknames();
        Outcome out = read_chanserv("CV 3\n" + c.body);
        EXPECT_EQ(out.fatal, "");
        EXPECT_EQ(out.err, c.err);
        c.check();
    }
}

ChannelInfo& chan(const char* name) {
    ChannelInfo* ci = channel_find(name);
    // A missing channel becomes an exception, not a null dereference. It leaves the whole test, so
    // the cases after it in the same table do not run.
    if (!ci) throw std::runtime_error(std::string("no channel ") + name);
    return *ci;
}

// A "CI" line with plain values; modes "tn" on, nothing off.
std::string ci_line(const std::string& name, const std::string& founder = "Alpha",
                    const std::string& flags = "0", const std::string& on = "3",
                    const std::string& off = "0", const std::string& topiclock = "0") {
    // The fields after the password are registration time, last use, flags, modes locked on, modes
    // locked off and topic lock. One call yields one line, which matters when counting the line
    // numbers in expected warnings.
    return "CI " + name + " " + founder + " cpw 100 200 " + flags + " " + on + " " + off + " " +
           topiclock + "\n";
}

// 601 characters, well over the 511 that are kept. Adding a letter at the end therefore changes
// nothing after the cut, and the two names collide.
const std::string long_name = "#" + std::string(600, 'c');

TEST(CygnusChanserv, ChannelLine) {
    run_cases({
        {"a complete line", "CI #a Alpha secret 100 200 0 3 4 0\n", "",
         [] {
             // Looked up as #A although stored as #a, so the lookup has to ignore case.
             ChannelInfo& ci = chan("#A");
             EXPECT_EQ(ci.founder, group_id("Alpha"));
             // bytes() gives the whole fixed-size field, so the text is cut at the first zero byte
             // before it is compared.
             EXPECT_EQ(std::string(ci.founderpass.bytes().substr(0, ci.founderpass.bytes().find('\0'))), "secret");
             EXPECT_EQ(ci.time_registered, 100);
             EXPECT_EQ(ci.last_used, 200);
             // Mode values are bit sets: 3 is bits 0 and 1, giving t and n, and 4 is bit 2, giving
             // s.
             EXPECT_EQ(ci.mlock_on, "tn");
             EXPECT_EQ(ci.mlock_off, "s");
             EXPECT_EQ(ci.flags, 0);
             EXPECT_EQ(ci.memos.memomax, MEMOMAX_DEFAULT);
             EXPECT_FALSE(ci.suspendinfo);
             EXPECT_EQ(ci.successor, 0u);
         }},
        {"founder given by a linked nickname", ci_line("#a", "alpha2"), "",
         [] { EXPECT_EQ(chan("#a").founder, group_id("Alpha")); }},
        {"no name", "CI\n", "cs.db:2: Corrupt CI line, ignoring channel\n"},
        {"too few fields drop the channel and its lines",
         "CI #a Alpha pw 1 2\nLM 5\nKY k\nCA Beta 1\n",
         "cs.db:2: Corrupt CI line, ignoring channel\n",
         [] { EXPECT_TRUE(store().channels.empty()); }},
        {"duplicate in other case", ci_line("#a") + ci_line("#A", "Beta"),
         "cs.db:3: Channel `#A' already exists, skipping\n",
         [] { EXPECT_EQ(store().channels.size(), 1u); }},
        {"over-long name is cut and may collide through the cut",
         ci_line(long_name) + ci_line(long_name + "d"),
         "cs.db:2: Truncating channel name `" + long_name + "' (exceeds CHANMAX-1 characters)\n" +
             "cs.db:3: Truncating channel name `" + long_name +
             "d' (exceeds CHANMAX-1 characters)\n" + "cs.db:3: Channel `" +
             long_name.substr(0, 511) + "' already exists (due to truncation?), skipping\n",
         [] { EXPECT_EQ(store().channels.head()->name.size(), 511u); }},
        {"unregistered founder", ci_line("#a", "Nobody"),
         "cs.db:2: #a founder `Nobody' is not a registered nickname, ignoring channel\n",
         [] { EXPECT_FALSE(channel_find("#a")); }},
        {"forbidden founder", ci_line("#a", "Banned"),
         "cs.db:2: #a founder `Banned' is a forbidden nickname, ignoring channel\n"},
        {"founder without a group", ci_line("#a", "Orphan"),
         "cs.db:2: #a fuonder `Orphan' has an invalid nickname record (BUG?), ignoring channel\n"},
        {"flags not a number", ci_line("#a", "Alpha", "sixteen"),
         "cs.db:2: Flags value for `#a' is not a valid number; ignoring channel\n",
         [] { EXPECT_FALSE(channel_find("#a")); }},
        {"over-long password", "CI #a Alpha " + std::string(300, 'p') + " 1 2 0 3 0 0\n",
         "cs.db:2: Password for `#a' truncated to 255 characters\n",
         [] {
             // The last index of text is 254 and the terminator sits at 255, so 255 of the 300
             // characters survive.
             EXPECT_EQ(chan("#a").founderpass[254], 'p');
             EXPECT_EQ(chan("#a").founderpass[255], 0);
         }},
        {"bad times become now", "CI #a Alpha pw x y 0 3 0 0\n",
         "cs.db:2: time is not a valid number; setting to current time\n"
         "cs.db:2: time is not a valid number; setting to current time\n",
         [] {
             // Each of the two time fields falls back by itself, hence two identical warnings. The
             // channel is kept, unlike one with unreadable flags.
             EXPECT_EQ(chan("#a").time_registered, NOW);
             EXPECT_EQ(chan("#a").last_used, NOW);
         }},
        {"channel flag bits and suspension",
         ci_line("#a", "Alpha", std::to_string(0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x2)), "",
         [] {
             // The input has the six lowest bits set, 63 in all. Four flags come out, and the
             // suspension appears as a record in suspendinfo.
             EXPECT_EQ(chan("#a").flags, 0x0800 | 0x0040 | 0x0010 | 0x0200);
             // Stops the check here if there is no suspension record, since the next lines
             // dereference it.
             ASSERT_TRUE(chan("#a").suspendinfo);
             EXPECT_EQ(chan("#a").suspendinfo->who.view(), "<unknown>");
             EXPECT_EQ(chan("#a").suspendinfo->reason, "Unknown (imported from Cygnus)");
             EXPECT_EQ(chan("#a").suspendinfo->suspended, NOW);
         }},
        {"lines before any channel are ignored",
         "SU Beta\nCA Beta 1\nAK *!*@* x 1 r\nCT a 1 t\nGR g\nUR\nLM\nKY\n", ""},
    });
}

TEST(CygnusChanserv, TopicLock) {
    struct Lock {
        const char* field;
        std::int32_t flags;
        // Null means that no warning is expected at all.
        const char* warning;  // after "cs.db:2: Topic lock value for `#a' "
    };
    // 3 and 5 lead to the same single flag, so the levels are not told apart after the import. A
    // bad value only clears the lock and the channel survives.
    const Lock locks[] = {
        {"0", 0, nullptr},
        {"3", 0x0008, nullptr},
        {"5", 0x0008, nullptr},
        {"7", 0, "is out of range; clearing"},
        {"-1", 0, "is out of range; clearing"},
        {"on", 0, "is not a valid number; clearing"},
    };
    for (const Lock& l : locks) {
        SCOPED_TRACE(l.field);
        fresh_store();
        load_nicknames();
        Outcome out = read_chanserv("CV 3\n" + ci_line("#a", "Alpha", "0", "3", "0", l.field));
        EXPECT_EQ(
            out.err,
            l.warning ? std::string("cs.db:2: Topic lock value for `#a' ") + l.warning + "\n" : "");
        // The line's own flags field is 0, so the whole flag word must equal what the topic lock
        // alone sets.
        EXPECT_EQ(chan("#a").flags, l.flags);
    }
}

TEST(CygnusChanserv, ModeLetters) {
    struct Modes {
        const char* value;
        const char* letters;
    };
    // Letters come out in ascending bit order, and bits without a letter vanish silently. 1280 is
    // 256 + 1024, bits 8 and 10, and only bit 10 yields a letter. 133169152 is 127 shifted left by
    // 20. -1 is read as all bits set and gives the full set of 24 letters.
    const Modes modes[] = {
        {"0", ""},
        {"1", "t"},
        {"768", ""},         // bits 8 and 9 have no letter
        {"1280", "R"},       // bits 8 and 10
        {"1073741824", ""},  // bit 30 has no entry
        {"2047", "tnsmlipkR"},
        {"133169152", "GCuzNLA"},  // bits 20 to 26
        {"-1", "tnsmlipkRcOQSKVfHGCuzNLA"},
    };
    for (const Modes& m : modes) {
        SCOPED_TRACE(m.value);
        fresh_store();
        load_nicknames();
        // Locked off only: the mode-lock check looks at locked-on letters.
        Outcome out = read_chanserv("CV 3\n" + ci_line("#a", "Alpha", "0", "0", m.value));
        // Bits without a letter must not cause a warning either.
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(chan("#a").mlock_off, m.letters);
        EXPECT_EQ(chan("#a").mlock_on, "");
    }
    run_cases({
        {"0x91 gives t, l and k", ci_line("#a", "Alpha", "0", "145") + "KY sesame\nLM 12\n", "",
         [] {
             // 145 is 128 + 16 + 1, that is k, l and t; the order of the bits makes it "tlk". The
             // KY and LM lines keep k and l from being dropped at the end of the file.
             EXPECT_EQ(chan("#a").mlock_on, "tlk");
             EXPECT_EQ(chan("#a").mlock_key, "sesame");
             EXPECT_EQ(chan("#a").mlock_limit, 12);
         }},
        {"values that are not numbers clear", ci_line("#a", "Alpha", "0", "+nt", "-s"),
         "cs.db:2: Locked-on mode value for `#a' is not a valid number; clearing\n"
         "cs.db:2: Locked-off mode value for `#a' is not a valid number; clearing\n",
         [] {
             // Mode letters in place of a number are not interpreted. Both fields end up empty,
             // and the channel itself stays.
             EXPECT_EQ(chan("#a").mlock_on, "");
             EXPECT_EQ(chan("#a").mlock_off, "");
         }},
    });
}

TEST(CygnusChanserv, Successor) {
    // Successors are stored as groups, so beta2 resolves to Beta's group, and Alpha2 is refused
    // because it shares the founder's. A bare SU line is skipped without a warning, unlike a bare
    // CA or KY line.
    run_cases({
        {"a registered nickname", ci_line("#a") + "SU beta2\n", "",
         [] { EXPECT_EQ(chan("#a").successor, group_id("Beta")); }},
        {"missing field is ignored", ci_line("#a") + "SU\n", "",
         [] { EXPECT_EQ(chan("#a").successor, 0u); }},
        {"refusals", ci_line("#a") + "SU Nobody\nSU Banned\nSU Orphan\nSU Alpha2\n",
         "cs.db:3: #a successor `Nobody' is not a registered nickname, ignoring\n"
         "cs.db:4: #a successor `Banned' is a forbidden nickname, ignoring\n"
         "cs.db:5: #a successor `Orphan' has an invalid nickname record (BUG?), ignoring\n"
         "cs.db:6: #a successor `Alpha2' is the channel founder (or is in the same nickname "
         "group), ignoring\n",
         [] { EXPECT_EQ(chan("#a").successor, 0u); }},
    });
}

TEST(CygnusChanserv, AccessList) {
    run_cases({
        {"levels map onto the access scale",
         ci_line("#a") + "CA Beta 0\n" + ci_line("#b") + "CA Beta 1\n" + ci_line("#c") +
             "CA Beta 2\n" + ci_line("#d") + "CA Beta 3\n" + ci_line("#e") + "CA Beta 4\n" +
             ci_line("#f") + "CA Beta 5\n",
         "",
         [] {
             // Six channels are used because a group may be on a channel's list only once. Levels
             // 4 and 5 both become 100, and level 0 still makes an entry.
             const std::pair<const char*, std::int16_t> expected[] = {
                 {"#a", 0}, {"#b", 30}, {"#c", 40}, {"#d", 50}, {"#e", 100}, {"#f", 100}};
             for (const auto& [name, level] : expected) {
                 SCOPED_TRACE(name);
                 // Guards the index below; a refused entry would leave the list empty.
                 ASSERT_EQ(chan(name).access.size(), 1u);
                 EXPECT_EQ(chan(name).access[0].nickgroup, group_id("Beta"));
                 EXPECT_EQ(chan(name).access[0].level, level);
             }
         }},
        {"refusals",
         ci_line("#a") +
             "CA Beta\nCA Nobody 1\nCA Banned 1\nCA Orphan 1\nCA Alpha2 1\nCA Beta 1\nCA Beta2 "
             "2\n" +
             "CA Gamma op\nCA Gamma 6\nCA Gamma -1\n",
         "cs.db:3: Corrupt CA line, ignoring\n"
         "cs.db:4: #a access entry `Nobody' is not a registered nickname, ignoring entry\n"
         "cs.db:5: #a access entry `Banned' is a forbidden nickname, ignoring entry\n"
         "cs.db:6: #a access entry `Orphan' has an invalid nickname record (BUG?), ignoring entry\n"
         "cs.db:7: #a access entry `Alpha2' is the channel founder (or is in the same nickname "
         "group), ignoring "
         "entry\n"
         "cs.db:9: #a access entry `Beta2': nickname group is already on the access list, ignoring "
         "entry\n"
         "cs.db:10: #a access entry `Gamma': Invalid access level, ignoring entry\n"
         "cs.db:11: #a access entry `Gamma': Access level out of range, ignoring entry\n"
         "cs.db:12: #a access entry `Gamma': Access level out of range, ignoring entry\n",
         [] {
             ASSERT_EQ(chan("#a").access.size(), 1u);
             EXPECT_EQ(chan("#a").access[0].level, 30);
         }},
        {"the same group on two channels",
         ci_line("#a") + "CA Beta 1\n" + ci_line("#b") + "CA Beta2 1\n", "",
         [] { EXPECT_EQ(chan("#b").access.size(), 1u); }},
    });
}

TEST(CygnusChanserv, AutokicksTopicGreetingUrl) {
    run_cases({
        {"autokicks with and without reasons",
         ci_line("#a") + "AK *!*@a.example Alpha 300 flooding  the channel\nAK *!*@b Beta 400    "
                         "\nAK *!*@c Gamma 500\n",
         "",
         [] {
             const auto& ak = chan("#a").akick;
             // Guards the three indexes used below.
             ASSERT_EQ(ak.size(), 3u);
             EXPECT_EQ(ak[0].mask, "*!*@a.example");
             // The reason is the rest of the line with its inner double space intact. A line that
             // ends after the time, or has only blanks there, leaves the reason unset.
             EXPECT_EQ(ak[0].reason, "flooding  the channel");
             EXPECT_EQ(ak[0].who.view(), "Alpha");
             EXPECT_EQ(ak[0].set, 300);
             EXPECT_EQ(ak[0].lastused, 0);
             EXPECT_FALSE(ak[1].reason);
             EXPECT_FALSE(ak[2].reason);
         }},
        {"bad autokick lines", ci_line("#a") + "AK *!*@a Alpha\nAK *!*@b Alpha when reason\n",
         "cs.db:3: Corrupt AK line, ignoring\ncs.db:4: time is not a valid number; setting to "
         "current time\n",
         [] {
             // The line without a time is dropped as corrupt, while the one with an unreadable
             // time is kept and dated now.
             ASSERT_EQ(chan("#a").akick.size(), 1u);
             EXPECT_EQ(chan("#a").akick[0].set, NOW);
         }},
        {"topic", ci_line("#a") + "CT Beta 700 Hello there,  world\n", "",
         [] {
             EXPECT_EQ(chan("#a").last_topic, "Hello there,  world");
             EXPECT_EQ(chan("#a").last_topic_setter.view(), "Beta");
             EXPECT_EQ(chan("#a").last_topic_time, 700);
         }},
        {"topic without text is ignored, bad time is now",
         ci_line("#a") + "CT Beta 700\n" + ci_line("#b") + "CT Beta noon hi\n",
         "cs.db:5: time is not a valid number; setting to current time\n",
         [] {
             // A CT line without text is skipped whole and without a warning, so even its valid
             // time of 700 is not stored.
             EXPECT_FALSE(chan("#a").last_topic);
             EXPECT_EQ(chan("#a").last_topic_time, 0);
             EXPECT_EQ(chan("#b").last_topic_time, NOW);
         }},
        {"greeting keeps its first word; web address",
         ci_line("#a") + "GR Welcome to the channel\nUR http://a/\n", "",
         [] {
             // Unlike the topic and the autokick reason, the greeting is read as a single field
             // and ends at the first space.
             EXPECT_EQ(chan("#a").entry_message, "Welcome");
             EXPECT_EQ(chan("#a").url, "http://a/");
         }},
        {"greeting and web address missing", ci_line("#a") + "GR\nUR\n",
         "cs.db:3: Corrupt GR line, ignoring\ncs.db:4: Corrupt UR line, ignoring\n",
         [] {
             EXPECT_FALSE(chan("#a").entry_message);
             EXPECT_FALSE(chan("#a").url);
         }},
    });
}

// Mode values: k = 0x80, l = 0x10, f = 1 << 18, L = 1 << 25.
TEST(CygnusChanserv, LockedModeParameters) {
    // The sum is 33816720: bits 7, 4, 18 and 25. The letters come out by bit, as "lkfL", whatever
    // the order of the terms here.
    const std::string all = std::to_string(0x80 | 0x10 | (1 << 18) | (1 << 25));
    run_cases({
        {"every parameter with its mode",
         ci_line("#a", "Alpha", "0", all) + "KY key words\nLM 25\nLK #b\nFL   5:10 extra\n", "",
         [] {
             ChannelInfo& ci = chan("#a");
             EXPECT_EQ(ci.mlock_on, "lkfL");
             // The key ends at the first space, while the flood setting loses its leading blanks
             // and keeps the rest of the line.
             EXPECT_EQ(ci.mlock_key, "key");
             EXPECT_EQ(ci.mlock_limit, 25);
             EXPECT_EQ(ci.mlock_link, "#b");
             EXPECT_EQ(ci.mlock_flood, "5:10 extra");
         }},
        {"parameters without their mode", ci_line("#a") + "KY key\nLM 25\nLK #b\nFL 5:10\n",
         "cs.db:3: Locked key given for channel #a without MLOCK +k, ignoring\n"
         "cs.db:4: Locked limit given for channel #a without MLOCK +l, ignoring\n"
         "cs.db:5: Locked link given for channel #a without MLOCK +L, ignoring\n"
         "cs.db:6: Locked flood setting given for channel #a without MLOCK +f, ignoring\n",
         [] {
             // Each value is dropped, and the mode is not switched on to suit it: the lock stays
             // at "tn".
             ChannelInfo& ci = chan("#a");
             EXPECT_FALSE(ci.mlock_key);
             EXPECT_EQ(ci.mlock_limit, 0);
             EXPECT_FALSE(ci.mlock_link);
             EXPECT_FALSE(ci.mlock_flood);
             EXPECT_EQ(ci.mlock_on, "tn");
         }},
        {"parameter lines without a value",
         ci_line("#a", "Alpha", "0", all) + "KY\nLM\nLK\nFL\nKY k\nLM 1\nLK #b\nFL 1\n",
         "cs.db:3: Corrupt KY line, ignoring\ncs.db:4: Corrupt LM line, ignoring\n"
         "cs.db:5: Corrupt LK line, ignoring\ncs.db:6: Corrupt FL line, ignoring\n"},
        {"a bad limit drops +l at once", ci_line("#a", "Alpha", "0", "16") + "LM lots\n",
         "cs.db:3: Locked limit for channel #a is invalid, ignoring\n",
         [] { EXPECT_EQ(chan("#a").mlock_on, ""); }},
        {"modes without parameters are dropped after the file, newest channel first",
         ci_line("#a", "Alpha", "0", all) + ci_line("#b", "Alpha", "0", all) + "LM 0\n",
         "cs.db: Channel #b has MLOCK +k but no locked key, removing MLOCK +k\n"
         "cs.db: Channel #b has MLOCK +l but no locked limit, removing MLOCK +l\n"
         "cs.db: Channel #b has MLOCK +L but no locked link, removing MLOCK +L\n"
         "cs.db: Channel #a has MLOCK +k but no locked key, removing MLOCK +k\n"
         "cs.db: Channel #a has MLOCK +l but no locked limit, removing MLOCK +l\n"
         "cs.db: Channel #a has MLOCK +L but no locked link, removing MLOCK +L\n",
         [] {
             // The lock ends up empty although only k, l and L are reported, so f is removed
             // without a message. For #b, "LM 0" counts as no limit: the line itself draws no
             // warning, but +l is dropped at the end.
             EXPECT_EQ(chan("#a").mlock_on, "");
             EXPECT_EQ(chan("#b").mlock_on, "");
         }},
    });
}

TEST(CygnusChanserv, CheckLineAndVersion) {
    // The count on the DE line includes channels that were dropped: one good and one corrupt CI
    // line match "DE 2". A count that differs only brings a warning, and the channels read so far
    // remain.
    run_cases({
        {"dropped channels count", ci_line("#a") + "CI\nDE 2\n",
         "cs.db:3: Corrupt CI line, ignoring channel\n"},
        {"count differs", ci_line("#a") + "DE 4\n",
         "Warning: bad channel count (4 expected, 1 found)--database may be corrupt\n"},
        {"count missing", ci_line("#a") + "DE\n",
         "Warning: check line corrupt; database may be invalid\n"},
    });
    // These checks stand outside run_cases, which supplies a valid version line and expects no
    // fatal error.
    fresh_store();
    EXPECT_EQ(read_chanserv("CV 4\n").fatal, "cs.db: Bad version number (expected 3, got 4)\n");
    // A version line with another file's tag counts as no version line at all, even though the
    // number 3 would match.
    EXPECT_EQ(read_chanserv("NV 3\n").fatal, "cs.db: Version number missing\n");
}

}  // namespace
