// `register`: the password check against crypt(3) hashes, what the
// speaker and the other opers are told, and where the password never goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "monitor/commands/registration_commands.hpp"
#include "monitor/commands/registration_locks.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::ChatTest;
using monitor_test::make_hash;
using Lines = std::vector<std::string>;

namespace {

// Holds the oper entries that the registration tests share. Their order matters, since the
// password is tried against the entries that cover a speaker from first to last.
class RegisterTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        // In list order: a server-learned entry without password covering
        // alice, a wrong-password entry for her, then her real entry.
        ASSERT_TRUE(add_oper_entry("*", "127.0.0.2", "srvop", "", ""));
        // This entry covers alice's address as well, but its password is a different one. Standing
        // before her real entry, it shows that a hash that refuses does not end the search.
        ASSERT_TRUE(add_oper_entry("~alice", "127.0.0.*", "decoy", make_hash("other", "saltsalt"), ""));
        ASSERT_TRUE(add_oper_entry("~al*", "*.0.0.2", "alice", make_hash("s3cret!"), "K"));
        ASSERT_TRUE(add_oper_entry("~sus", "127.0.0.4", "sus", make_hash("pw"), "S"));
    }
};

}  // namespace

TEST_F(RegisterTest, CheckPasswordTakesTheFirstEntryWhoseHashAccepts) {
    struct Case {
        const char* user;
        const char* host;
        const char* password;
        int result;
        const char* name;  // registration name afterwards
    };
    const Case cases[] = {
        {"~alice", "127.0.0.2", "s3cret!", 1, "alice"},
        {"~alice", "127.0.0.2", "other", 1, "decoy"},
        {"~alice", "127.0.0.2", "s3cret", 0, "before"},
        {"~alice", "127.0.0.2", "", 0, "before"},
        {"~alice", "127.0.0.9", "s3cret!", 0, "before"},  // host matches no entry with a password
        {"~bob", "127.0.0.2", "s3cret!", 0, "before"},
        {"~ALICE", "127.0.0.2", "s3cret!", 1, "alice"},  // user masks ignore case
    };
    for (const auto& c : cases) {
        // The chat starts with the registration name "before", so a failure can be seen to leave
        // the name alone and a success to replace it.
        Chat chat("alice", FLAG_OPER, c.user, c.host, "before");
        EXPECT_EQ(check_password(chat.conn(), c.password), c.result) << c.user << "@" << c.host << " " << c.password;
        EXPECT_EQ(chat.conn().registration_name, c.name) << c.password;
        EXPECT_EQ(chat.conn().flags, FLAG_OPER);  // registration alone changes no flags
    }
}

// The chat begins with the name srvop, which a successful registration replaces with the name of
// the entry that accepted the password. Alice is an oper herself, so she also receives the
// announcement that bob gets.
TEST_F(RegisterTest, RightPasswordRegistersAndTellsTheOpers) {
    Chat alice("alice", FLAG_OPER | FLAG_KLINE, "~alice", "127.0.0.2", "srvop");
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    alice.type(".register s3cret!");
    EXPECT_EQ(alice.lines(), (Lines{"Your current flags are: OK", "You are now registered", "alice has registered"}));
    EXPECT_EQ(bob.lines(), Lines{"alice has registered"});
    EXPECT_TRUE(alice.conn().flags & FLAG_REGISTERED);
    EXPECT_EQ(alice.conn().registration_name, "alice");
    // Now the registered commands answer.
    alice.type(".umode");
    EXPECT_EQ(alice.lines(), Lines{"Your current flags are: OK"});
    alice.type(".register s3cret!");
    // The password is right, but a registered chat is told so instead of being registered and
    // announced a second time.
    EXPECT_EQ(alice.lines(), Lines{"You are already registered."});
}

// The replies must not show whether an entry exists for the speaker's address, so a wrong password
// and an unknown user@host get an identical line.
TEST_F(RegisterTest, WrongPasswordOrUnknownSpeakerLooksTheSame) {
    struct Case {
        const char* user;
        const char* host;
        const char* typed;
    };
    const Case cases[] = {
        {"~alice", "127.0.0.2", ".register wrong"},
        {"~nobody", "10.9.9.9", ".register wrong"},  // no entry at all
        {"~nobody", "10.9.9.9", ".register s3cret!"},
        {"~alice", "127.0.0.99", ".register s3cret!"},  // only the decoy matches, and its hash refuses
    };
    for (const auto& c : cases) {
        Chat speaker("speaker", FLAG_OPER, c.user, c.host);
        Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
        speaker.type(c.typed);
        EXPECT_EQ(speaker.lines(), Lines{"illegal password from speaker"}) << c.user << " " << c.typed;
        EXPECT_EQ(bob.lines(), Lines{"illegal password from speaker"});
        EXPECT_FALSE(speaker.conn().flags & FLAG_REGISTERED);
        EXPECT_EQ(speaker.conn().registration_name, "");
    }
    // A speaker not among the opers is told the same, and nothing more.
    Chat stranger("stranger", 0, "~x", "10.1.1.1");
    stranger.type(".register guess");
    // Only one copy is expected from either kind of speaker: an oper gets the line once along with
    // the other opers, and this one, who is not an oper, gets it as the speaker.
    EXPECT_EQ(stranger.lines(), Lines{"illegal password from stranger"});
}

// The password is the right one, so the refusal comes from the suspension alone. The opers are
// told of the suspension and not of an illegal password.
TEST_F(RegisterTest, SuspendedOperStaysUnregistered) {
    Chat sus("sus", FLAG_OPER | FLAG_SUSPENDED, "~sus", "127.0.0.4");
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    sus.type(".register pw");
    EXPECT_EQ(sus.lines(), (Lines{"Your current flags are: OS", "You are suspended", "sus is suspended"}));
    EXPECT_EQ(bob.lines(), Lines{"sus is suspended"});
    EXPECT_FALSE(sus.conn().flags & FLAG_REGISTERED);
    // A command that needs registration confirms from the outside what the flag check above says.
    sus.type(".events");
    EXPECT_EQ(sus.lines(), Lines{"You have not registered"});
}

TEST_F(RegisterTest, UsageUnlessExactlyOnePassword) {
    // The last line holds the right password after two spaces, and it still gets the usage: the
    // arguments are then no longer exactly one password.
    for (const char* typed : {".register", ".register a b", ".register  s3cret!"}) {
        Chat alice("alice", FLAG_OPER, "~alice", "127.0.0.2");
        alice.type(typed);
        EXPECT_EQ(alice.lines(), Lines{"Usage: .register <password>"}) << typed;
        EXPECT_FALSE(alice.conn().flags & FLAG_REGISTERED);
    }
}

// Runs a failed, a successful and a repeated registration with the debug trace open, then searches
// every file below the test directory for both passwords.
TEST_F(RegisterTest, PasswordReachesNoLogTraceOrOtherOper) {
    state().debug = true;
    ASSERT_TRUE(open_debug_trace());
    Chat alice("alice", FLAG_OPER | FLAG_PARTYLINE, "~alice", "127.0.0.2");
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    alice.type(".register wr0ngpass");
    alice.type(".register s3cret!");
    // The command in another case must be kept out of the files as well, not just its lower-case
    // spelling.
    alice.type(".Register s3cret!");
    std::string bob_saw;
    for (const auto& l : bob.lines()) bob_saw += l + "\n";
    // Bob gets two lines for three commands, since the reply to the repeated registration goes to
    // alice alone.
    EXPECT_EQ(bob_saw, "illegal password from alice\nalice has registered\n");
    // Closing the trace first makes sure that everything written to it is in the file before the
    // search reads it.
    close_debug_trace();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = testing_support::read_file(entry.path());
        // The search leaves off the final `!`, so a password cut short by one character would be
        // found too.
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("wr0ngpass"), std::string::npos) << entry.path();
    }
}

namespace {

/// crypt(3) of `password` with `setting`; empty when this libcrypt lacks the method.
std::string crypt_with(const std::string& password, const std::string& setting) {
    // The struct is large, so it lives on the heap. make_unique also fills it with zeros, which
    // crypt_r requires before its first use.
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), setting.c_str(), data.get());
    // Depending on the library, a failure is reported as a null pointer or as a string that starts
    // with `*`. Both become an empty string here.
    return (h && h[0] != '*') ? std::string(h) : std::string();
}

/// A yescrypt setting from libcrypt's own salt generator.
std::string yescrypt_setting() {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws them from the system itself, and a count
    // of 0 selects its default cost. The setting therefore differs from run to run, and so does
    // the hash.
    return crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) ? std::string(setting) : std::string();
}

}  // namespace

// Uses the plain chat fixture, so the only oper entry is the one loaded from the file. For each
// method the hash goes through the userlist and is then used to check a wrong and a right
// password.
TEST_F(ChatTest, UserlistHashesOfEveryMethodAreKeptWholeAndAcceptTheirPassword) {
    struct Case {
        const char* method;
        std::string setting;
    };
    const Case cases[] = {
        {"DES", "ab"},
        {"MD5", "$1$saltsalt$"},
        {"SHA-256", "$5$rounds=1000$saltsaltsalt$"},
        {"SHA-512", "$6$rounds=1000$saltsaltsaltsalt$"},
        {"SHA-512 default rounds", "$6$0123456789abcdef$"},
        {"yescrypt", yescrypt_setting()},
    };
    // The space is deliberate: `.register` takes a single word, so this password can only be tried
    // by calling check_password directly.
    const std::string password = "Corr3ct horse";
    state().config.userlist_path = "etc/userlist.cf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string hash = crypt_with(password, c.setting);
        ASSERT_FALSE(hash.empty()) << "libcrypt cannot make " << c.setting;
        dir_.write("etc/userlist.cf", "O:*@127.0.0.2:alice:" + hash + ":K\n");
        // The entry of the previous method has to go before the next is loaded, or the size check
        // below would count both.
        clear_user_lists();
        load_userlist();
        state().registrations = {};  // each method's wrong try is its first
        ASSERT_EQ(state().users.opers.size(), 1u);
        // Comparing the whole string shows that the `$` signs and the length of the hash survive
        // the parsing of the colon-separated line.
        EXPECT_EQ(state().users.opers[0].password, hash);

        Chat wrong("alice", FLAG_OPER | FLAG_KLINE, "~alice", "127.0.0.2", "alice");
        wrong.type(".register Corr3ct horsE");  // two words: the usage
        // This has seven characters, and the eighth of the real password is a space, so even DES
        // sees a difference and refuses it.
        wrong.type(".register Corr3ct");
        EXPECT_EQ(wrong.lines(), (Lines{"Usage: .register <password>", "illegal password from alice"}));
        // DES reads only the first eight characters: the wrong one differs there.
        EXPECT_EQ(check_password(wrong.conn(), "corr3ct horse"), 0);
        // Accepted on the same chat right after the wrong tries, so the 0 before it came from the
        // password and not from the entry or the address.
        EXPECT_EQ(check_password(wrong.conn(), password), 1);
    }
    // The method the Debian tools make by default, through the chat.
    const std::string sha512 = crypt_with("s3cret", "$6$saltsaltsaltsalt$");
    // The prefix `$6$`, 16 salt characters, a `$` and 86 characters of hash make 106.
    ASSERT_GT(sha512.size(), 79u);  // longer than the other fields may be
    dir_.write("etc/userlist.cf", "O:*@127.0.0.2:alice:" + sha512 + ":K\n");
    clear_user_lists();
    load_userlist();
    state().registrations = {};
    Chat alice("alice", FLAG_OPER | FLAG_KLINE, "~alice", "127.0.0.2", "alice");
    // The right password without its last letter must still be refused, and this single failure
    // must not stand in the way of the next line.
    alice.type(".register s3cre");
    alice.type(".register s3cret");
    EXPECT_EQ(alice.lines(), (Lines{"illegal password from alice", "Your current flags are: OK", "You are now registered",
                              "alice has registered"}));
}

// Follows the count of failures within one chat: two leave it open, the third closes it and tells
// the opers.
TEST_F(RegisterTest, ThirdWrongPasswordClosesTheChat) {
    Chat alice("alice", FLAG_OPER, "~alice", "127.0.0.2");
    Chat bob("bob", FLAG_OPER, "~bob", "127.0.0.3");
    alice.type(".register guess1");
    alice.type(".register guess2");
    EXPECT_EQ(alice.conn().kind, KIND_CHAT);
    // Another chat's tries are its own.
    Chat carol("carol", FLAG_OPER, "~carol", "127.0.0.5");
    // Carol's failure falls between alice's second and third. If the chats shared a count, hers
    // would be the third and her chat would close.
    carol.type(".register guess");
    EXPECT_EQ(carol.conn().kind, KIND_CHAT);
    alice.type(".register guess3");
    EXPECT_EQ(bob.lines(), (Lines{"illegal password from alice", "illegal password from alice",
                                  "illegal password from carol", "illegal password from alice",
                                  "Closing chat of alice after 3 failed registrations"}));
    // The connection is back to KIND_FREE and the peer sees the socket closed, so the chat is
    // really gone and not merely marked.
    EXPECT_EQ(alice.conn().kind, KIND_FREE);
    EXPECT_TRUE(alice.peer.closed_by_monitor());
    EXPECT_FALSE(alice.conn().flags & FLAG_REGISTERED);
    // What the closed chat had typed after the third try is lost with it.
    ASSERT_TRUE(add_oper_entry("~dave", "127.0.0.6", "dave", make_hash("d4ve"), ""));
    Chat dave("dave", FLAG_OPER, "~dave", "127.0.0.6");
    // All four lines arrive in one piece, as from a single read. The third failure frees the
    // connection, so the fourth line, which holds the right password, must not run.
    extract_line(dave.conn(), ".register guess\n.register wrong\n.register again\n.register d4ve\n");
    EXPECT_EQ(dave.conn().kind, KIND_FREE);
    EXPECT_EQ(dave.conn().registration_name, "");
    EXPECT_EQ(bob.lines().back(), "Closing chat of dave after 3 failed registrations");
}

TEST_F(RegisterTest, FailuresAcrossChatsLockTheIdentityWithoutCheckingThePassword) {
    // FLAG_WARN is what brings this chat the lock messages; the guessing chats see only `illegal
    // password`, as checked in the loop.
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.7");
    const std::time_t start = state().now;
    // Three wrong guesses, each in a chat of its own.
    for (int i = 0; i < 3; ++i) {
        // A chat of its own for each guess keeps the limit per chat out of play, so what is tested
        // is the count kept for the identity across chats.
        Chat guess("alice", FLAG_OPER, "~alice", "127.0.0.2");
        guess.type(".register guess" + std::to_string(i));
        EXPECT_EQ(guess.lines(), Lines{"illegal password from alice"}) << i;
    }
    // Every identity the guesses tried is locked: each name an entry with a
    // password gives this user@host, and the user@host itself.
    Lines locks;
    for (const auto& l : warned.lines())
        if (l.starts_with("Registration of")) locks.push_back(l);
    // The names come in the order of the oper list and the user@host last. The srvop entry covers
    // the address too, but has no password and so is not among them.
    EXPECT_EQ(locks, (Lines{"Registration of decoy locked for 30 seconds after 3 failures (last from alice)",
                            "Registration of alice locked for 30 seconds after 3 failures (last from alice)",
                            "Registration of ~alice@127.0.0.2 locked for 30 seconds after 3 failures (last from alice)"}));
    // During the lock even the right password is refused, unchecked.
    Chat alice("alice", FLAG_OPER, "~alice", "127.0.0.2");
    set_time(start + 10);
    alice.type(".register s3cret!");
    // The lock of 30 seconds began at start, so 10 seconds later 20 remain.
    EXPECT_EQ(alice.lines(), Lines{"Too many failed registrations, try again in 20 seconds"});
    EXPECT_FALSE(alice.conn().flags & FLAG_REGISTERED);
    EXPECT_TRUE(warned.lines().empty());  // no "illegal password": nothing was checked
    // Another user name at the same host still meets the lock on the name.
    Chat other("alice", FLAG_OPER, "~alx", "127.0.0.2");
    other.type(".register s3cret!");
    EXPECT_EQ(other.lines(), Lines{"Too many failed registrations, try again in 20 seconds"});
    // Once the lock is over the right password registers and clears the counts.
    set_time(start + 31);
    alice.type(".register s3cret!");
    EXPECT_EQ(alice.lines(), (Lines{"Your current flags are: O", "You are now registered", "alice has registered"}));
    Chat again("alice", FLAG_OPER, "~alice", "127.0.0.2");
    again.type(".register wrong");
    again.type(".register wrong");
    // The two wrong tries come after a success. Had the three earlier failures still counted,
    // these would have brought a new lock.
    EXPECT_EQ(registration_lock_left(identity_of(again.conn())), 0);
}

TEST_F(RegisterTest, EachFurtherLockLastsTwiceAsLongUpToAnHour) {
    Chat warned("warned", FLAG_OPER | FLAG_WARN, "~w", "127.0.0.7");
    // The length doubles from 30 to 1920; the next would be 3840 and is held at 3600, where it
    // stays.
    const int lengths[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    int failures = 0;
    for (const int length : lengths) {
        // The failures add up over the locks, so the messages say 3, then 6, then 9, although each
        // new lock takes only REGISTER_LOCK_FAILURES more.
        failures += REGISTER_LOCK_FAILURES;
        for (int i = 0; i < REGISTER_LOCK_FAILURES; ++i) {
            Chat guess("zed", FLAG_OPER, "~zed", "10.0.0.1");
            guess.type(".register wrong");
        }
        Lines locks;
        for (const auto& l : warned.lines())
            if (l.starts_with("Registration of ~zed@10.0.0.1")) locks.push_back(l);
        EXPECT_EQ(locks, Lines{fmt::format("Registration of ~zed@10.0.0.1 locked for {} seconds after {} failures "
                                           "(last from zed)",
                                           length, failures)});
        // This chat types nothing; it only supplies the connection from which the identity is
        // taken.
        Chat probe("zed", FLAG_OPER, "~zed", "10.0.0.1");
        EXPECT_EQ(registration_lock_left(identity_of(probe.conn())), length);
        // The clock moves to exactly the end of the lock, and at that second nothing is left of
        // it. The next round can then guess again at once.
        set_time(state().now + length);  // the lock is over
        EXPECT_EQ(registration_lock_left(identity_of(probe.conn())), 0);
    }
}

// The third try closes the chat only if it fails. Two failures also leave the identity one short
// of a lock, so the password is still checked.
TEST_F(RegisterTest, RightPasswordWithinTheTriesRegisters) {
    Chat alice("alice", FLAG_OPER, "~alice", "127.0.0.2");
    alice.type(".register guess1");
    alice.type(".register guess2");
    alice.type(".register s3cret!");
    EXPECT_EQ(alice.conn().kind, KIND_CHAT);
    EXPECT_TRUE(alice.conn().flags & FLAG_REGISTERED);
}
