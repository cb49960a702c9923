// Flag letters, and the preference files that keep them across chats and
// restarts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "monitor/config/prefs.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;

// OR-ing the flags loses the order they are written in, so the order of the letters comes from
// flags_to_string() alone. The "O" comes out even for 0, then the capital privilege letters, then
// the small preference letters. The fourth row names FLAG_SUSPENDED first and still expects its S
// last.
TEST(FlagsToString, PrivilegesThenPreferencesInTheirOrder) {
    struct Case {
        user_flags flags;
        const char* text;
    };
    const Case cases[] = {
        {0, "O"},
        {FLAG_WARN | FLAG_PARTYLINE, "Owp"},
        {FLAG_REGISTERED | FLAG_OPER | FLAG_PREF_MARKER, "O"},  // bits without letters
        {FLAG_SUSPENDED | FLAG_NO_DLINE | FLAG_KLINE | FLAG_ADMIN, "OMKDS"},
        {FLAG_NOTICES | FLAG_PRIVMSG | FLAG_LINKS | FLAG_PARTYLINE | FLAG_WALLOPS | FLAG_INVISIBLE |
             FLAG_SPY | FLAG_WARN | FLAG_KILLS,
         "Okwyiopxmn"},
        {FLAG_KILLS | FLAG_KLINE, "OKk"},
    };
    for (const auto& c : cases) EXPECT_EQ(flags_to_string(c.flags), c.text) << c.flags;
}

// The letters are read from left to right under a current sign, which holds until the next one:
// "-wk" takes away both flags, while "-w+p" takes one and adds the other. A letter that may not be
// applied is skipped and the rest of the string still counts, so "+MKw" without admin rights
// yields just FLAG_WARN.
TEST(ApplyLetters, Table) {
    struct Case {
        user_flags before;
        const char* letters;
        bool by_admin;
        user_flags after;
    };
    // In the row "-O?z 1+x" the O removes nothing even for an admin, the characters without a
    // meaning are passed over, and "+x" then adds FLAG_LINKS. In "-+y" the second sign replaces
    // the first, so FLAG_SPY stays set.
    const Case cases[] = {
        {0, "wp", false, FLAG_WARN | FLAG_PARTYLINE},  // adding is the initial mode
        {FLAG_WARN, "-w+p", false, FLAG_PARTYLINE},
        {FLAG_WARN | FLAG_KILLS, "-wk", false, 0},
        {0, "+M", false, 0},  // privileges need an admin
        {0, "+MKw", false, FLAG_WARN},
        {0, "+MK", true, FLAG_ADMIN | FLAG_KLINE},
        {FLAG_ADMIN | FLAG_KLINE, "-K", false, FLAG_ADMIN | FLAG_KLINE},
        {FLAG_ADMIN | FLAG_KLINE, "-K", true, FLAG_ADMIN},
        {FLAG_OPER | FLAG_REGISTERED, "-O?z 1+x", true, FLAG_OPER | FLAG_REGISTERED | FLAG_LINKS},
        {0, "", true, 0},
        {FLAG_SPY, "-+y", false, FLAG_SPY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_letters(c.before, c.letters, c.by_admin), c.after) << c.letters << " admin " << c.by_admin;
}

// The name becomes part of a file name, so an empty one or one with a slash gives no path at all
// instead of one outside etc.
TEST(PrefPath, StaysInsideEtc) {
    EXPECT_EQ(pref_path("bob"), "etc/bob.pref");
    EXPECT_EQ(pref_path(""), std::nullopt);
    EXPECT_EQ(pref_path("../x"), std::nullopt);
    EXPECT_EQ(pref_path("a/b"), std::nullopt);
}

class PrefsTest : public ChatTest {
protected:
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next call reads it. It replaces an earlier file but creates no directory: etc must exist
    // already.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() / "etc" / name) << text;
    }
    /// Adds bob as the userlist reader does.
    oper_entry& add_bob(const std::string& letters = "K") {
        // ASSERT_TRUE cannot be used in a function that returns a value. The returned reference
        // points into the vector of opers, so it is valid until the list is cleared or grows.
        EXPECT_TRUE(add_oper_entry("~bob", "127.0.0.3", "bob", monitor_test::make_hash("pw"), letters));
        return state().users.opers.back();
    }
};

// Loading an entry also reads its preference file. Flags from a number that carries
// FLAG_PREF_MARKER are joined to those of the O: line, and the marker itself does not stay in the
// entry. A number without the marker is dropped, the file is removed and the opers are told.
TEST_F(PrefsTest, MarkerRuleWhenTheEntryIsLoaded) {
    struct Case {
        const char* name;
        std::string file;  // "-": no file
        user_flags flags;  // with the O: line's K
        bool kept;         // the file is still there afterwards
        bool reported;
    };
    // Builds the same text that save_prefs() writes: the decimal number with the marker bit, then
    // a line end.
    const auto marked = [](user_flags f) { return std::to_string(f | FLAG_PREF_MARKER) + "\n"; };
    const Case cases[] = {
        {"no file", "-", FLAG_KLINE, false, false},
        {"empty file", "", FLAG_KLINE, true, false},
        {"marked", marked(FLAG_WARN | FLAG_PARTYLINE), FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE, true, false},
        {"marked, no line end", std::to_string(FLAG_SPY | FLAG_PREF_MARKER), FLAG_KLINE | FLAG_SPY, true, false},
        {"marked admin", marked(FLAG_ADMIN), FLAG_KLINE | FLAG_ADMIN, true, false},
        {"unmarked", std::to_string(FLAG_WARN) + "\n", FLAG_KLINE, false, true},
        {"not a number", "hello\n", FLAG_KLINE, false, true},
        {"negative", "-1\n", FLAG_KLINE, false, true},
        {"too large", "99999999999\n", FLAG_KLINE, false, true},
        // The file cannot make anyone registered or an oper.
        {"registered bit", marked(FLAG_REGISTERED | FLAG_OPER | FLAG_WARN), FLAG_KLINE | FLAG_WARN, true, false},
        // Only the first line counts.
        {"two lines", marked(FLAG_KILLS) + marked(FLAG_ADMIN), FLAG_KLINE | FLAG_KILLS, true, false},
    };
    for (const auto& c : cases) {
        // Bob's mask from the previous row would cover the new one, and add_oper_entry() refuses
        // covered masks.
        state().users.opers.clear();
        std::filesystem::remove(dir_.path() / "etc/bob.pref");
        if (c.file != "-") write("bob.pref", c.file);
        // The chat has to be open before add_bob(), because the report goes out while the entry is
        // being loaded.
        Chat watcher("watch", FLAG_OPER);
        const oper_entry& bob = add_bob();
        EXPECT_EQ(bob.flags, c.flags) << c.name;
        EXPECT_EQ(exists("etc/bob.pref"), c.kept) << c.name;
        const auto said = watcher.lines();
        if (c.reported)
            EXPECT_EQ(said, std::vector<std::string>{"Preference file etc/bob.pref is invalid, removing"}) << c.name;
        else
            EXPECT_TRUE(said.empty()) << c.name;
    }
}

// The first load has no file, so x, y and w set preferences and z sets nothing. In the second, the
// file holds FLAG_KILLS, so the x and w of the line are ignored while its K still counts.
TEST_F(PrefsTest, LettersOfTheOperLine) {
    // Report categories after the access letters stand for the preferences
    // until a preference file holds them; other letters mean nothing.
    const oper_entry& first = add_bob("MKDSxyzw");
    EXPECT_EQ(first.flags, FLAG_ADMIN | FLAG_KLINE | FLAG_NO_DLINE | FLAG_SUSPENDED | FLAG_LINKS | FLAG_SPY | FLAG_WARN);
    state().users.opers.clear();
    write("bob.pref", std::to_string(FLAG_KILLS | FLAG_PREF_MARKER) + "\n");
    const oper_entry& stored = add_bob("Kxw");
    EXPECT_EQ(stored.flags, FLAG_KLINE | FLAG_KILLS);
}

TEST_F(PrefsTest, SaveWritesTheEntrysFlagsWithTheMarker) {
    oper_entry& bob = add_bob("K");
    // The name is matched without regard to case, and the file takes the entry's own spelling:
    // "BOB" ends up in etc/bob.pref.
    save_prefs("BOB", "+wp", false);
    EXPECT_EQ(bob.flags, FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE);
    EXPECT_EQ(file("etc/bob.pref"), std::to_string(FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE | FLAG_PREF_MARKER) + "\n");
    // A non-admin's privilege letters reach neither the entry nor the file.
    save_prefs("bob", "+M-K", false);
    EXPECT_EQ(bob.flags, FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE);
    EXPECT_EQ(file("etc/bob.pref"), std::to_string(bob.flags | FLAG_PREF_MARKER) + "\n");
    // And the file reads back into the same flags at the next load.
    state().users.opers.clear();
    EXPECT_EQ(add_bob("K").flags, FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE);
}

TEST_F(PrefsTest, NothingIsStoredForUnknownOrPasswordlessNames) {
    save_prefs("nobody", "+w", true);
    save_prefs("", "+w", true);
    // Checks the whole directory, so a file under an unexpected name would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "etc"));
    // A server O-line entry has no password: its flags stay.
    ASSERT_TRUE(add_oper_entry("*", "10.0.0.1", "srvoper", "", ""));
    // Passing true gives admin rights, so it is the missing password that stops the change and not
    // a lack of privilege.
    save_prefs("srvoper", "+w", true);
    EXPECT_EQ(state().users.opers.back().flags, 0u);
}

TEST_F(PrefsTest, UnwritableFileIsReportedToTheOpers) {
    add_bob();
    // The directory is made after add_bob(), so the load finds no preference file. Opening a
    // directory for writing fails even for root, which a read-only file would not ensure.
    std::filesystem::create_directory(dir_.path() / "etc/bob.pref");  // cannot be opened for writing
    Chat watcher("watch", FLAG_OPER);
    save_prefs("bob", "+w", false);
    EXPECT_EQ(watcher.lines(), std::vector<std::string>{"Couldn't open etc/bob.pref for writing"});
}

TEST_F(PrefsTest, ApplyFlagStringStoresOnlyForARegistrationName) {
    add_bob("");
    Chat anonymous("anon", FLAG_OPER | FLAG_REGISTERED);
    // This chat has no registration name, so the new flag lives in its connection and ends with
    // it.
    apply_flag_string(anonymous.conn(), false, "+w");
    EXPECT_EQ(anonymous.conn().flags, FLAG_OPER | FLAG_REGISTERED | FLAG_WARN);
    EXPECT_FALSE(exists("etc/bob.pref"));

    Chat bob("bob", FLAG_OPER | FLAG_REGISTERED, "~bob", "127.0.0.3", "bob");
    apply_flag_string(bob.conn(), false, "+k");
    EXPECT_EQ(bob.conn().flags, FLAG_OPER | FLAG_REGISTERED | FLAG_KILLS);
    // The file is made from the userlist entry's flags, not the connection's: FLAG_OPER and
    // FLAG_REGISTERED are set on the chat but are not in the number.
    EXPECT_EQ(file("etc/bob.pref"), std::to_string(FLAG_KILLS | FLAG_PREF_MARKER) + "\n");
}
