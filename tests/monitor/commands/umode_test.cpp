// `umode` in all its forms.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "monitor/config/prefs.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;
using monitor_test::make_hash;
using Lines = std::vector<std::string>;

namespace {

// Seeds the two oper entries used throughout: boss carries the admin letter M, while bob has no
// privilege and a stored preference. Tests that need a live session open a Chat with matching
// user, host and name, so a command can touch the session flags, the entry and the .pref file.
class UmodeTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        ASSERT_TRUE(add_oper_entry("~boss", "127.0.0.2", "boss", make_hash("a"), "M"));
        // bob's stored preference is x; his O: line gives no privilege.
        std::ofstream(dir_.path() / "etc/bob.pref") << stored(FLAG_LINKS);
        // The .pref file has to exist before this call, because adding the entry is what reads it.
        // The temporary stream above closes at the end of its statement, so the text is on disk by
        // now. The x in the O: line is a preference letter and is ignored there; the file supplies
        // FLAG_LINKS.
        ASSERT_TRUE(add_oper_entry("~bob", "127.0.0.3", "bob", make_hash("b"), "x"));
        ASSERT_EQ(find_oper_entry("bob")->flags, FLAG_LINKS);
    }
    std::string pref(const std::string& name) { return file("etc/" + name + ".pref"); }
    // Builds the text of a valid .pref file. Without the marker bit the file would be rejected and
    // removed when the entry is loaded.
    static std::string stored(user_flags f) { return std::to_string(f | FLAG_PREF_MARKER) + "\n"; }
};

}  // namespace

TEST_F(UmodeTest, OwnFlags) {
    struct Case {
        user_flags before;
        const char* typed;
        Lines replies;
        user_flags after;
    };
    const user_flags reg = FLAG_OPER | FLAG_REGISTERED;
    const Case cases[] = {
        {reg | FLAG_WARN | FLAG_PARTYLINE, ".umode", {"Your current flags are: Owp"}, reg | FLAG_WARN | FLAG_PARTYLINE},
        {reg | FLAG_WARN, ".umode -w+p", {"Your flags are now: Op"}, reg | FLAG_PARTYLINE},
        {reg, ".umode +M", {"Your flags are now: O"}, reg},  // not an admin
        {reg | FLAG_KLINE, ".umode -K+k", {"Your flags are now: OKk"}, reg | FLAG_KLINE | FLAG_KILLS},
        {reg, ".umode +w extra", {".umode [user] [flags] | [user] | [flags]"}, reg},
        {reg, ".umode bob", {"You aren't an admin"}, reg},
        {reg, ".umode bob +w", {"You aren't an admin"}, reg},
        {reg | FLAG_ADMIN, ".umode +K-M", {"Your flags are now: OK"}, reg | FLAG_KLINE},
    };
    // Letters are applied left to right and the reply shows the result even when a letter was
    // refused: "+M" from a non-admin still answers "O". In the last row an admin adds K and gives
    // up M in one string, and both take effect.
    for (const auto& c : cases) {
        Chat chat("anon", c.before);  // no registration name: nothing is stored
        chat.type(c.typed);
        EXPECT_EQ(chat.lines(), c.replies) << c.typed;
        EXPECT_EQ(chat.conn().flags, c.after) << c.typed;
    }
    // An empty registration name put into the path would give this file.
    EXPECT_FALSE(exists("etc/.pref"));
}

TEST_F(UmodeTest, NonAdminPrivilegeLettersAreNotStored) {
    Chat bob("bob", FLAG_OPER | FLAG_REGISTERED | FLAG_LINKS, "~bob", "127.0.0.3", "bob");
    // One string mixes a refused and an allowed letter: M is dropped, w is kept. The x in the
    // reply comes from the flags bob's chat started with.
    bob.type(".umode +Mw");
    EXPECT_EQ(bob.lines(), Lines{"Your flags are now: Owx"});
    EXPECT_EQ(pref("bob"), stored(FLAG_LINKS | FLAG_WARN));
    EXPECT_EQ(find_oper_entry("bob")->flags, FLAG_LINKS | FLAG_WARN);
}

TEST_F(UmodeTest, AdminLooksAtOthers) {
    Chat boss("boss", FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN, "~boss", "127.0.0.2", "boss");
    struct Case {
        const char* typed;
        const char* reply;
    };
    const Case cases[] = {
        {".umode bob", "User flags for bob are: Ox"},
        {".umode BOB", "User flags for BOB are: Ox"},
        {".umode carol", "Can't find user [carol]"},
        {".umode bob w", ".umode [user] [flags] | [user] | [flags]"},
        {".umode bob +w more", ".umode [user] [flags] | [user] | [flags]"},
    };
    // The same chat serves all rows, so each comparison relies on lines() returning just the
    // replies since the previous call. The name is found whatever its case but echoed as typed,
    // and a second word without a sign gets the usage line.
    for (const auto& c : cases) {
        boss.type(c.typed);
        EXPECT_EQ(boss.lines(), Lines{c.reply}) << c.typed;
    }
    EXPECT_EQ(pref("bob"), stored(FLAG_LINKS));  // looking changes nothing
}

TEST_F(UmodeTest, AdminChangesAConnectedOper) {
    Chat boss("boss", FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN, "~boss", "127.0.0.2", "boss");
    Chat bob("bob", FLAG_OPER | FLAG_LINKS, "~bob", "127.0.0.3", "bob");
    // With bob connected, the change must reach his session as well as his file. Starting from x,
    // "+K-x" leaves K alone; the oper bit stays on the connection but is not written to the file.
    boss.type(".umode Bob +K-x");
    EXPECT_EQ(bob.lines(), Lines{"Your flags are now: OK (changed by boss)"});
    EXPECT_EQ(boss.lines(), Lines{"User flags for Bob are now: OK"});
    EXPECT_EQ(bob.conn().flags, FLAG_OPER | FLAG_KLINE);
    EXPECT_EQ(pref("bob"), stored(FLAG_KLINE));
}

TEST_F(UmodeTest, AdminChangesAnAbsentOperForHisNextChat) {
    Chat boss("boss", FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN, "~boss", "127.0.0.2", "boss");
    // No chat for bob is open here, so the reply reports the letters added instead of a resulting
    // flag list.
    boss.type(".umode bob +K");
    EXPECT_EQ(boss.lines(), Lines{"Added +K to user flags for bob"});
    EXPECT_EQ(find_oper_entry("bob")->flags, FLAG_LINKS | FLAG_KLINE);
    EXPECT_EQ(pref("bob"), stored(FLAG_LINKS | FLAG_KLINE));
    // The next userlist load gives bob K from his file.
    clear_user_lists();
    // The O: line is the same as in SetUp and grants no K, so K can come only from the file saved
    // above.
    ASSERT_TRUE(add_oper_entry("~bob", "127.0.0.3", "bob", make_hash("b"), "x"));
    EXPECT_EQ(find_oper_entry("bob")->flags, FLAG_LINKS | FLAG_KLINE);
}
