// The maintenance commands: closing chats, save and rehash, and the
// one-second waits of cycle and restart through the event table; die and
// a successful restart end (or replace) a forked copy of the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "monitor/commands/maintenance_commands.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/commands/linked_chat_fixture.hpp"

using monitor_test::Chat;
using monitor_test::LinkedChatTest;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

constexpr user_flags ADMIN_OPER = FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN;
constexpr user_flags REGISTERED_OPER = FLAG_OPER | FLAG_REGISTERED;

// Boss types the commands that need an admin, and watcher is a plain oper whose lines show what
// the other chats are told.
class MaintenanceTest : public LinkedChatTest {
protected:
    void SetUp() override {
        LinkedChatTest::SetUp();
        boss_ = std::make_unique<Chat>("boss", ADMIN_OPER, "~boss", "127.0.0.5", "Boss");
        watcher_ = std::make_unique<Chat>("watcher", FLAG_OPER, "~w", "127.0.0.6", "watcher");
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a path set by a restart test would
        // otherwise carry over into later tests.
        unsetenv("NOCTUA_DPATH");
        boss_.reset();
        watcher_.reset();
        LinkedChatTest::TearDown();
    }
    /// Moves the clock on and runs the due events, as the loop does.
    void after(int seconds) {
        // The clock moves only when told to, so no test really sleeps. after(0) runs what is due
        // already, and after(1) also what was set for one second ahead.
        set_time(state().now + seconds);
        run_events();
    }
    std::unique_ptr<Chat> boss_;
    std::unique_ptr<Chat> watcher_;
};

}  // namespace

TEST_F(MaintenanceTest, QuitAndCloseEndTheChatWithoutTellingTheOthers) {
    for (const char* typed : {".quit", ".close", ".QUIT"}) {
        // The command closes the chat, so each spelling needs a fresh guest. He has no flags,
        // which shows that leaving needs none, and .QUIT shows that case does not matter.
        Chat guest("guest", 0, "~g", "10.0.0.7");
        guest.type(typed);
        EXPECT_EQ(guest.lines(), Lines{"Closing connection"}) << typed;
        EXPECT_EQ(guest.conn().kind, KIND_FREE) << typed;
        EXPECT_EQ(watcher_->lines(), Lines{}) << typed;
    }
}

TEST_F(MaintenanceTest, DisconnectFindsTheChatByRegistrationName) {
    Chat alice("al", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    Chat nameless("nobody", 0, "~n", "10.0.0.8");
    struct Case {
        const char* typed;
        Lines boss_gets;
        bool alice_closed;
    };
    // The order matters: the last case closes alice, so the ones that must leave her chat open
    // come first. ALICE finds the name alice, as case is ignored, and the reply gives her nick,
    // al.
    const Case cases[] = {
        {".disconnect al", {}, false},           // the IRC nick is not the name
        {".disconnect nosuch", {}, false},       // silently ignored
        {".disconnect  alice", {}, false},       // the empty word names no chat, not the nameless one
        {".disconnect ALICE", {"Disconnecting oper al"}, true},
    };
    for (const auto& c : cases) {
        boss_->type(c.typed);
        EXPECT_EQ(boss_->lines(), c.boss_gets) << c.typed;
        EXPECT_EQ(alice.conn().kind == KIND_FREE, c.alice_closed) << c.typed;
        EXPECT_EQ(nameless.conn().kind, KIND_CHAT) << c.typed;
    }
    // Her lines are read once, after all the cases, so this also shows that the three misses sent
    // her nothing.
    EXPECT_EQ(alice.lines(), Lines{"You have been disconnected by oper Boss"});
    EXPECT_EQ(watcher_->lines(), Lines{});
}

TEST_F(MaintenanceTest, SaveTellsTheOpersAndRewritesTheConfigurationPrivately) {
    // The comment and the N line have to survive the save, while the reason of the A line is
    // written anew from the running settings, so "old reason" must vanish.
    dir_.write("etc/noctua.cf", "# mine\nN:mon\nA:clone:kline:old reason\n");
    ::chmod("etc/noctua.cf", 0644);
    boss_->type(".save");
    EXPECT_EQ(watcher_->lines(), Lines{"Boss is saving etc/noctua.cf and preferences"});
    const std::string saved = file("etc/noctua.cf");
    EXPECT_TRUE(saved.starts_with("# mine\nN:mon\nA:clone:")) << saved;
    EXPECT_EQ(saved.find("old reason"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat("etc/noctua.cf", &st), 0);
    // The file was set to 0644 before the save, so 0600 can only come from the save itself. The
    // mask 0777 leaves out the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MaintenanceTest, RehashReloadsTheUserlistAndAsksTheServer) {
    dir_.write("etc/userlist.cf", "O:*@127.0.0.2:alice:$1$x:K\n");
    // Alice is loaded first and the file is then replaced by one with carol alone. Her entry gone
    // and carol's present show that the rehash replaces the list and does not add to it.
    load_userlist();
    dir_.write("etc/userlist.cf", "O:*@127.0.0.3:carol:$1$y:p\n");
    state().server = server_kind{true, 7};
    // The result is dropped on purpose: this empties the link, so the later check sees just what
    // the rehash sent.
    to_server();
    boss_->type(".rehash");
    EXPECT_EQ(watcher_->lines(), Lines{"*** rehash requested by Boss"});
    EXPECT_EQ(is_oper("~a", "127.0.0.2"), 0);
    EXPECT_EQ(is_oper("~c", "127.0.0.3"), 1);
    EXPECT_EQ(to_server(), (Lines{"STATS Y", "STATS O", "STATS I"}));
}

TEST_F(MaintenanceTest, CycleRejoinsThroughATimedEventOnce) {
    state().config.channel_key = "key";
    Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    alice.type(".cycle");
    alice.type(".cycle");  // the second waits with the first
    EXPECT_EQ(to_server(), (Lines{"PART #mon", "PART #mon"}));
    EXPECT_EQ(watcher_->lines(), (Lines{"I'm cycling.  Be right back.", "I'm cycling.  Be right back."}));
    // find_event gives a slot number, where 0 is valid, and -1 when there is no such event.
    EXPECT_GE(find_event(rejoin_channel, 0), 0);
    // No time has passed, so the rejoin must still be waiting.
    after(0);
    EXPECT_EQ(to_server(), Lines{});
    after(1);
    // Two PARTs lead to one JOIN because both cycles share one event. The five seconds that follow
    // would bring out a second event if there were one.
    EXPECT_EQ(to_server(), Lines{"JOIN #mon key"});
    EXPECT_EQ(find_event(rejoin_channel, 0), -1);
    after(5);
    EXPECT_EQ(to_server(), Lines{});

    // Without a channel nothing is joined.
    state().config.channel.clear();
    alice.type(".cycle");
    after(1);
    EXPECT_EQ(to_server(), Lines{"PART "});
}

TEST_F(MaintenanceTest, DieQuitsLogsAndEndsWithStatusOne) {
    // The command runs in a forked child, so the exit ends the child and the test goes on with its
    // own chats still open.
    EXPECT_EXIT(boss_->type(".die"), ::testing::ExitedWithCode(DIE_EXIT_STATUS), "");
    // The forked copy wrote to the same sockets and files before it ended.
    EXPECT_EQ(watcher_->lines(), Lines{"I've been ordered to quit irc, goodbye."});
    EXPECT_EQ(to_server(), Lines{"QUIT :Dead by request!"});
    EXPECT_NE(file(ERROR_LOG).find("DIEd by oper Boss\n"), std::string::npos);
}

TEST_F(MaintenanceTest, RestartWaitsASecondAndCarriesOnWhenTheProgramIsMissing) {
    setenv("NOCTUA_DPATH", dir_.path().c_str(), 1);  // no bin/noctua there
    boss_->type(".restart");
    EXPECT_EQ(watcher_->lines(), Lines{"I've been ordered to restart."});
    EXPECT_EQ(boss_->lines(), Lines{"I've been ordered to restart."});
    EXPECT_EQ(to_server(), Lines{"QUIT :Restart by request!"});
    EXPECT_NE(file(ERROR_LOG).find("RESTART by oper Boss\n"), std::string::npos);
    // The command itself only sets the event. The attempt to start the program comes when the
    // clock reaches it.
    EXPECT_GE(find_event(restart_now, 0), 0);
    after(1);
    // The event is used up even though the start failed, so the restart is not tried again every
    // second.
    EXPECT_EQ(find_event(restart_now, 0), -1);
    EXPECT_NE(file(ERROR_LOG).find("RESTART of " + (dir_.path() / "bin/noctua").string() + " failed: "),
              std::string::npos);
    // Still serving.
    boss_->type(".uptime");
    // An answer to an ordinary command shows that boss's chat outlived the failed start.
    EXPECT_EQ(boss_->lines().size(), 2u);
}

TEST_F(MaintenanceTest, RestartExecutesTheInstalledProgramWithoutArguments) {
    // A stand-in program that records its arguments and leaves.
    dir_.write("bin/noctua", "#!/bin/sh\necho \"$#\" > restarted-with\nexit 7\n");
    ::chmod((dir_.path() / "bin/noctua").c_str(), 0755);
    setenv("NOCTUA_DPATH", dir_.path().c_str(), 1);
    boss_->type(".restart");
    // The restart was typed before the fork, so the child inherits the waiting event, and it is
    // the child that the script replaces. The script keeps the working directory, so its output
    // can be read here afterwards.
    EXPECT_EXIT(after(1), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(file("restarted-with"), "0\n");
}
