/*
 * Writes userlist text to a file, loads it, and checks the resulting oper and exemption entries,
 * the lookups that use them, and what reaches the logs. The entries live in the shared state(),
 * which load() empties before reading, while reload_userlist() is tested on its own because it
 * also queries the server and runs a hook. O: lines go through add_oper_entry(), which refuses
 * masks that are too wide or already covered. Exemptions store a bit mask of actions whose numbers
 * come from the fake action table set up for each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/core/log.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/text_fields.hpp"

#include <filesystem>
#include "tests/monitor/fake_actions.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

namespace {

// The accessors return the live lists in state(), not copies, so a test sees the result of a later
// load through them.
class Userlist : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        monitor_test::install_fake_actions();  // cflood 0, flood 1, clone 2
        // The path is relative while load() writes through dir_, so the tests depend on the
        // working directory being that of dir_.
        state().config.userlist_path = "etc/userlist.cf";
    }
    void load(const std::string& text) {
        dir_.write("etc/userlist.cf", text);
        // Without this, entries from an earlier load would remain, and a new line whose mask they
        // cover would be refused.
        clear_user_lists();
        load_userlist();
    }
    const std::vector<oper_entry>& opers() const { return state().users.opers; }
    const std::deque<exempt_entry>& exemptions() const { return state().users.exemptions; }
};

}  // namespace

TEST_F(Userlist, OperLinesBecomeEntriesInFileOrder) {
    load("# opers\n"
         "O:joe@*.example.com:joe:$1$hash:MK\n"
         "O:ann@10.0.0.* more:ann:$1$other:p\n"
         "O:*.example.net:bob:$1$x:D\n");
    ASSERT_EQ(opers().size(), 3u);
    EXPECT_EQ(opers()[0].user, "joe");
    EXPECT_EQ(opers()[0].host, "*.example.com");
    EXPECT_EQ(opers()[0].name, "joe");
    EXPECT_EQ(opers()[0].password, "$1$hash");
    EXPECT_EQ(opers()[0].flags, FLAG_ADMIN | FLAG_KLINE);
    EXPECT_EQ(opers()[1].host, "10.0.0.*");  // cut at the first space
    EXPECT_EQ(opers()[1].flags, 0u);         // preference letters do not come from here
    EXPECT_EQ(opers()[2].user, "*");         // no "@": any user
    EXPECT_EQ(opers()[2].flags, FLAG_NO_DLINE);
    EXPECT_EQ(is_oper("joe", "dial1.example.com"), 1);
    EXPECT_EQ(is_oper("JOE", "DIAL1.EXAMPLE.COM"), 1);
    // The mask "*.example.com" needs the dot, so the bare domain does not match it.
    EXPECT_EQ(is_oper("joe", "example.com"), 0);
    EXPECT_EQ(is_oper("anyone", "a.example.net"), 1);
    // The lookup is by the name field, ignoring case, and returns a pointer into the vector
    // itself. Clearing or growing the list makes such a pointer invalid.
    EXPECT_EQ(find_oper_entry("ANN"), &state().users.opers[1]);
    EXPECT_EQ(find_oper_entry("nobody"), nullptr);
}

TEST_F(Userlist, BadOperLinesAreIgnored) {
    load("O:joe@host:joe::MK\n"        // empty password: three fields count
         "O:joe@host:joe:hash\n"       // no flags
         "O:joe@*:joe:hash:M\n"        // host mask "*"
         "O:*:joe:hash:M\n"            // the same without "@"
         "o:joe@host:joe:hash:M\n"     // letters are case-sensitive here
         "O joe@host:joe:hash:M\n"     // second character must be ":"
         "O:\n"
         "O:::::\n"
         "O:" + std::string(3000, '@') + "\n");
    // The bad lines share one file, so a single one being accepted would fail the test. The last
    // of them is one field of 3000 characters, with no name, password or flags after it.
    EXPECT_TRUE(opers().empty());
}

TEST_F(Userlist, CoveredMasksAreNotAddedTwice) {
    load("O:*@*.example.com:wide:h:M\n"
         "O:joe@dial.example.com:narrow:h:M\n"
         "O:joe@other.example.org:other:h:M\n");
    ASSERT_EQ(opers().size(), 2u);
    EXPECT_EQ(opers()[0].name, "wide");
    EXPECT_EQ(opers()[1].name, "other");
}

TEST_F(Userlist, PreferenceHookSeesTheFlagLetters) {
    // An installed hook decides the entry's flags from the letters. "MKD" has three letters, so
    // the entry must hold 3 plus the marker.
    state().load_prefs = [](oper_entry& e, std::string_view letters) {
        e.flags = static_cast<user_flags>(letters.size()) | FLAG_PREF_MARKER;
    };
    load("O:joe@host:joe:hash:MKD\n");
    ASSERT_EQ(opers().size(), 1u);
    EXPECT_EQ(opers()[0].flags, 3u | FLAG_PREF_MARKER);
}

// Action number n is bit n of the mask. "clone,flood" gives bits 2 and 1, which is 0b110, and "c*"
// matches cflood and clone, bits 0 and 2, which is 0b101. A pattern that matches no known action
// yields ALL_ACTIONS, so a misspelt name widens the exemption instead of cancelling it.
TEST_F(Userlist, ExemptionsByActionPattern) {
    load("E:clone,flood:*@10.0.0.*\n"
         "E:nosuchaction:bob@trusted.example\n"
         "E:c*:ann@*.example.org\n"
         "E:clone:*\n");  // host mask "*" is refused
    ASSERT_EQ(exemptions().size(), 3u);
    EXPECT_EQ(exemptions()[0].user, "ann");  // most recent first
    EXPECT_EQ(exemptions()[0].actions, 0b101u);
    EXPECT_EQ(exemptions()[1].actions, ALL_ACTIONS);
    EXPECT_EQ(exemptions()[2].actions, 0b110u);

    struct Case {
        const char* user;
        const char* host;
        int action;
        int expected;
    };
    // Actions 9 and 15 are not in the fake table but are covered by bob's ALL_ACTIONS. A mask on
    // the asking side counts as exempt when it overlaps an exempt one: "10.0.*" takes in 10.0.0.*,
    // while "10.1.*.1" has no address in common with it. The numbers -1 and 40 must give 0.
    const Case cases[] = {
        {"joe", "10.0.0.5", 2, 1},     // clone
        {"joe", "10.0.0.5", 1, 1},     // flood
        {"joe", "10.0.0.5", 0, 0},     // cflood is not listed
        {"joe", "10.0.1.5", 2, 0},
        {"bob", "trusted.example", 9, 1},
        {"bob", "TRUSTED.example", 15, 1},
        {"eve", "trusted.example", 9, 0},
        {"ann", "x.example.org", 0, 1},
        {"ann", "x.example.org", 1, 0},
        {"*", "10.0.0.*", 2, 1},        // wildcards on the asking side: mask against mask
        {"joe", "10.0.*", 2, 1},
        {"joe", "10.1.*.1", 2, 0},
        {"joe", "10.0.0.5", -1, 0},
        {"joe", "10.0.0.5", 40, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_exempt(c.user, c.host, c.action), c.expected) << c.user << "@" << c.host << " " << c.action;
}

TEST_F(Userlist, ExemptionsWithoutActionTableCoverEverything) {
    // Takes away the table installed by SetUp(). With no names to compare, "clone" cannot be
    // resolved and the entry covers everything. The first line is at index 1, since newer
    // exemptions go in front.
    state().actions = action_access{};
    load("E:clone:*@10.0.0.*\nE:\n");
    ASSERT_EQ(exemptions().size(), 2u);
    EXPECT_EQ(exemptions()[1].actions, ALL_ACTIONS);
    EXPECT_EQ(exemptions()[0].host, "");  // "E:" alone: an empty mask that only an empty host matches
}

TEST_F(Userlist, MissingFileSaysSoAndLeavesTheListsEmpty) {
    state().config.userlist_path = "etc/none.cf";
    testing::internal::CaptureStderr();
    load_userlist();
    // The whole captured text is compared, so an additional message would fail the test as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot read etc/none.cf\n");
    EXPECT_TRUE(opers().empty());
    EXPECT_TRUE(exemptions().empty());
}

TEST_F(Userlist, ReloadForgetsRemovedOpersAndAsksTheServer) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_ADMIN);
    static int hook_runs = 0;
    // The counter is static so that a lambda without captures can reach it, and it keeps its value
    // if the test is run again in the same process.
    hook_runs = 0;
    state().userlist_reloaded = [] { ++hook_runs; };
    // load() does not go through reload_userlist(), so it sends no STATS and does not run the
    // hook. The counts below belong to the one reload.
    load("O:joe@host:joe:h:M\nO:ann@host:ann:h:M\n");
    ASSERT_EQ(is_oper("ann", "host"), 1);
    dir_.write("etc/userlist.cf", "O:joe@host:joe:h:M\n");
    reload_userlist();
    EXPECT_EQ(is_oper("ann", "host"), 0);
    EXPECT_EQ(is_oper("joe", "host"), 1);
    EXPECT_EQ(chat.conn->flags, FLAG_OPER | FLAG_ADMIN);  // an open chat keeps its flags
    EXPECT_EQ(server.received(), "STATS Y\nSTATS O\n");
    EXPECT_EQ(hook_runs, 1);

    // Versions 6 and 7 are also asked for STATS I, version 8 is not. received() hands over what
    // came since the last call, so each comparison sees one reload.
    for (int version : {6, 7}) {
        state().server = server_kind{true, version};
        reload_userlist();
        EXPECT_EQ(server.received(), "STATS Y\nSTATS O\nSTATS I\n") << version;
    }
    state().server = server_kind{true, 8};
    reload_userlist();
    EXPECT_EQ(server.received(), "STATS Y\nSTATS O\n");
}

TEST_F(Userlist, ServerOperEntriesAreRefusedLikeFileOnes) {
    EXPECT_TRUE(add_oper_entry("*", "127.0.0.*", "monitor", "", ""));
    EXPECT_TRUE(add_exempt_entry("*", "127.0.0.*", ALL_ACTIONS));
    EXPECT_FALSE(add_oper_entry("*", "*", "any", "", ""));
    EXPECT_FALSE(add_exempt_entry("*", "*", ALL_ACTIONS));
    // The name is new but the mask is already there, and the mask decides.
    EXPECT_FALSE(add_oper_entry("*", "127.0.0.*", "again", "", ""));
    EXPECT_EQ(opers().size(), 1u);
    EXPECT_EQ(opers()[0].password, "");
    EXPECT_EQ(opers()[0].flags, 0u);
}

TEST_F(Userlist, PasswordHashStaysOutOfTheTrace) {
    ASSERT_TRUE(open_debug_trace());
    state().debug = true;
    load("O:joe@host:joe:$1$secrethash:M\n");
    close_debug_trace();
    const std::string trace = file("logs/noctua.log");
    // The traced line keeps its other fields and shows *** in place of the password, so a bad line
    // can still be recognised.
    EXPECT_NE(trace.find("load_a_user() line =[joe@host:joe:***:M]"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secrethash"), std::string::npos);
}

// Fields are split at colons, so an IPv6 mask in an O: line needs brackets to remain one field;
// they are removed before the mask is stored. An E: line has its mask last, so there the brackets
// are optional.
TEST_F(Userlist, MasksWithColonsAreWrittenInBrackets) {
    load("O:[*@2001:db8::/32]:dave:$5$h:MK\n"
         "O:[eve@0::1]:eve:$5$e:p\n"
         "E:clone:[*@2001:db8:5::/48]\n"
         "E:flood:*@2001:db8:6::/48\n");  // after the one ":" the rest is the mask anyway
    ASSERT_EQ(opers().size(), 2u);
    EXPECT_EQ(opers()[0].user, "*");
    EXPECT_EQ(opers()[0].host, "2001:db8::/32");
    EXPECT_EQ(opers()[0].name, "dave");
    EXPECT_EQ(opers()[0].password, "$5$h");
    EXPECT_EQ(opers()[0].flags, FLAG_ADMIN | FLAG_KLINE);
    EXPECT_EQ(opers()[1].user, "eve");
    EXPECT_EQ(opers()[1].host, "0::1");
    // The /32 compares the first 32 bits, 2001:0db8, so the differing third group does not matter.
    EXPECT_EQ(is_oper("~d", "2001:db8:1::5"), 1);
    ASSERT_EQ(exemptions().size(), 2u);
    EXPECT_EQ(exemptions()[1].host, "2001:db8:5::/48");
    EXPECT_EQ(exemptions()[0].host, "2001:db8:6::/48");
    EXPECT_EQ(is_exempt("~u", "2001:db8:5::1", 2), 1);
    EXPECT_EQ(bracketed_field("*@2001:db8::/32"), "[*@2001:db8::/32]");
    EXPECT_EQ(bracketed_field("*@10.0.0.*"), "*@10.0.0.*");
}

// Empty fields are not counted: the first line splits into "*@0", "1", "dave", the hash and "MK",
// which makes five. Read by position, "dave" would be the password and the hash would supply the
// access letters. Lines with a wrong number of fields are therefore refused, and logged by their
// count without their text.
TEST_F(Userlist, MalformedOperLinesPutNoHashInAnyLog) {
    ASSERT_TRUE(open_debug_trace());
    state().debug = true;
    testing::internal::CaptureStderr();
    load("O:*@0::1:dave:$5$secrethashA:MK\n"  // an IPv6 mask without brackets: five fields
         "O:$5$secrethashB\n"
         "O:dave:$5$secrethashC\n"
         "O:*@h:dave:$5$secrethashD\n"
         "O:*@h:dave:$5$secrethashE:MK:extra\n"
         "O:[*@h]x:dave:$5$secrethashF:M:K\n");  // not a bracketed mask: its "]" ends no field
    const std::string err = testing::internal::GetCapturedStderr();
    close_debug_trace();
    // No entry, so no letters of a hash taken as access letters either.
    EXPECT_TRUE(opers().empty());
    EXPECT_EQ(err.find("secrethash"), std::string::npos) << err;
    EXPECT_NE(err.find("O: line of 5 fields ignored"), std::string::npos) << err;
    // Looks through the files under the test directory, apart from the userlist, which has to
    // contain the hashes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file() || entry.path().filename() == "userlist.cf") continue;
        const std::string text = testing_support::read_file(entry.path());
        EXPECT_EQ(text.find("secrethash"), std::string::npos) << entry.path() << "\n" << text;
    }
    EXPECT_NE(file("logs/noctua.log").find("load_a_user() line =[5 fields, not shown]"), std::string::npos);
}

TEST_F(Userlist, PasswordHashesUpTo255CharactersAreKeptWholeLongerOnesRefusedByLine) {
    // The prefix has 3 characters, so this is 3 + 252 = 255, the longest accepted; too_long has
    // 256.
    const std::string longest = "$6$" + std::string(252, 'a');
    const std::string too_long = longest + "b";
    const std::string long_host = std::string(100, 'h');
    load("# opers\n"
         "O:ann@10.0.0.1:ann:" + longest + ":K\n" +
         "\n"
         "O:bob@10.0.0.2:bob:" + too_long + ":K\n" +
         "O:cy@" + long_host + ":cyrilwashere:$1$x:K\n");
    // Bob's line is refused and reading goes on to the next. A shortened hash could match no
    // password, so it is refused, while an overlong host or name is cut to 79 or 9 characters.
    ASSERT_EQ(opers().size(), 2u);
    EXPECT_EQ(opers()[0].name, "ann");
    EXPECT_EQ(opers()[0].password, longest);
    // The other fields keep their sizes.
    EXPECT_EQ(opers()[1].host, long_host.substr(0, 79));
    EXPECT_EQ(opers()[1].name, "cyrilwash");
    // Comments and blank lines count, which makes bob's the fourth line of the file.
    const std::string warning = "etc/userlist.cf:4: password hash of bob longer than 255 characters, O: line ignored";
    EXPECT_NE(file(WARNING_LOG).find(warning + "\n"), std::string::npos) << file(WARNING_LOG);
    EXPECT_EQ(file(WARNING_LOG).find(too_long), std::string::npos);  // the hash itself is not logged
}
