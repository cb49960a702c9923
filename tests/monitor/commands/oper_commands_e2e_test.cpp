// The oper and maintenance commands of a real monitor on the real
// ircd-hybrid 8, with the help files that `cmake --install` puts in place
// and opers whose userlist hashes are SHA-512: help, the listings, LOCOPS
// to another oper, TESTLINE on a server without it, trace, save and the
// read-back after a restart, rehash, disconnect, die and restart.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/monitor/dcc/dcc_session.hpp"
#include "tests/monitor/installed_tree.hpp"
#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using dcc_session::monitor_on_irc;
using dcc_session::open_chat;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const std::string boss_password = "B0ss-of:the.net";
const std::string alice_password = "al1ce!";

/// A SHA-512 crypt(3) hash with the default rounds, as Debian's tools make it.
std::string sha512(const std::string& password, const std::string& salt) {
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), ("$6$" + salt + "$").c_str(), data.get());
    if (!h || h[0] == '*') throw std::runtime_error("crypt_r failed");
    return h;
}

/// The userlist: boss (M) from 127.0.0.3, alice (K) from 127.0.0.2.
std::string userlist() {
    return "O:*@127.0.0.3:boss:" + sha512(boss_password, "bosssaltbosssalt") + ":M\n" +
           "O:*@127.0.0.2:alice:" + sha512(alice_password, "alicesaltalicesa") + ":K\n";
}

/// The lines of a file.
Lines file_lines(const fs::path& path) {
    Lines out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class OperEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = monitor_test::empty_tree().release();
        const auto r = monitor_test::install(*tree_);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(tree_);
        server_.start();
        NoctuaSettings settings;
        settings.port = server_.port();
        settings.extra_lines = "V:127.0.0.1\nC:#ops\nM:Ask any of the %d opers above, 100% sure\n";
        config_text_ = settings.config_text();
        monitor_ = std::make_unique<NoctuaProcess>(NOCTUA_BIN, config_text_, userlist());
        // What an installation holds: the installed help files and the program.
        fs::copy(tree_->root / "help", monitor_->dir() / "help",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_symlink(NOCTUA_BIN, monitor_->dir() / "bin/noctua");
        std::ofstream(monitor_->dir() / "etc/motd.txt") << "Monitor of the test network\n";
        channel_ = client("chanwatch", "127.0.0.4");
        channel_->send("JOIN #ops");
        ASSERT_TRUE(channel_->wait_for_text(" 366 ", 5s));
        monitor_->start();
        boss_irc_ = client("boss", "127.0.0.3");
        ASSERT_TRUE(monitor_on_irc(*boss_irc_)) << monitor_->stderr_text() << server_.log_text();
    }

    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_.port(), address);
        c->register_as(nick, nick);
        return c;
    }

    /// A registered chat of an oper whose IRC client is `irc`.
    std::optional<DccPeer> registered_chat(IrcClient& irc, const std::string& password) {
        auto chat = open_chat(irc);
        if (!chat) return chat;
        chat->send(".register " + password);
        if (!chat->wait_for_text("You are now registered", 5s)) ADD_FAILURE() << "not registered";
        return chat;
    }

    /// The lines that follow a command until the chat has been quiet a while.
    Lines answer(DccPeer& chat, const std::string& command) {
        chat.send(command);
        return chat.lines_within(700ms);
    }

    static monitor_test::InstalledTree* tree_;
    IrcdServer server_;
    std::string config_text_;
    std::unique_ptr<NoctuaProcess> monitor_;
    std::unique_ptr<IrcClient> channel_;
    std::unique_ptr<IrcClient> boss_irc_;
};

monitor_test::InstalledTree* OperEndToEnd::tree_ = nullptr;

}  // namespace

TEST_F(OperEndToEnd, InformationHelpLocopsTestlineAndTrace) {
    // The SHA-512 hash of the userlist refuses a wrong password and
    // accepts the right one.
    auto boss = open_chat(*boss_irc_);
    ASSERT_TRUE(boss);
    boss->send(".register " + boss_password + "x");
    EXPECT_EQ(boss->next_line(5s), "illegal password from boss");
    boss->send(".register " + boss_password);
    EXPECT_EQ(boss->next_line(5s), "Your current flags are: OM");
    EXPECT_EQ(boss->next_line(5s), "You are now registered");
    boss->lines_within(300ms);

    EXPECT_EQ(answer(*boss, ".help"), file_lines(tree_->root / "help/help"));
    EXPECT_EQ(answer(*boss, ".help ?"), file_lines(tree_->root / "help/help"));
    const Lines kline = answer(*boss, ".help kline");
    EXPECT_EQ(kline, file_lines(tree_->root / "help/help.kline"));
    ASSERT_FALSE(kline.empty());
    EXPECT_TRUE(kline.front().starts_with("Usage: .kline ")) << kline.front();
    EXPECT_EQ(answer(*boss, ".help ../etc/noctua.cf"), Lines{"Help for '../etc/noctua.cf' is not currently available"});

    const Lines opers = answer(*boss, ".opers");
    ASSERT_GE(opers.size(), 2u);
    EXPECT_EQ(opers[0], "(boss) *@127.0.0.3 OM");
    EXPECT_EQ(opers[1], "(alice) *@127.0.0.2 OK");
    const Lines connections = answer(*boss, ".connections");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].starts_with("boss/boss OM (~boss@127.0.0.3) is connected - idle: ")) << connections[0];
    const Lines uptime = answer(*boss, ".uptime");
    ASSERT_EQ(uptime.size(), 2u);
    EXPECT_TRUE(uptime[0].starts_with("*** noctua has been up for ")) << uptime[0];
    EXPECT_TRUE(uptime[1].starts_with("*** noctua has been opered up for ")) << uptime[1];
    EXPECT_EQ(answer(*boss, ".info"), (Lines{"real server name [irc.test]", "Hybrid server version 8"}));
    EXPECT_EQ(answer(*boss, ".motd"), Lines{"Monitor of the test network"});

    // ircd-hybrid 8 has no TESTLINE: the answer says so and frees the way.
    EXPECT_EQ(answer(*boss, ".testline *@dial1.example.com"), Lines{"irc.test does not support TESTLINE"});
    EXPECT_EQ(answer(*boss, ".testline *@dial2.example.com"), Lines{"irc.test does not support TESTLINE"});

    // LOCOPS reaches another oper (stock oper modes include +l) as the
    // server's LocOps notice.
    auto oper = client("opwatch", "127.0.0.5");
    oper->oper_up("monitor", "operpass");
    oper->send("MODE opwatch +y");
    boss->send(".locops maintenance at  ten");
    EXPECT_TRUE(oper->wait_for_text("*** LocOps -- from mon: (boss) maintenance at  ten", 5s));

    // .trace empties the tables and the server's TRACE refills them.
    const auto mem_entries = [&] {
        for (const std::string& l : answer(*boss, ".mem"))
            if (l.starts_with("Total user entry memory ")) return l.substr(l.find('/') + 1);
        return std::string("none");
    };
    const std::string before = mem_entries();
    boss->send(".trace");
    EXPECT_EQ(boss->next_line(5s), "Trace requested by boss");
    EXPECT_TRUE(oper->wait_for_text("TRACE requested by mon", 5s));
    std::this_thread::sleep_for(500ms);
    const std::string after = mem_entries();
    EXPECT_EQ(after, before);
    EXPECT_NE(after, "0 entries");
    EXPECT_NE(after, "none");

    // A client asking the server for STATS p gets the monitor's oper list.
    auto asker = client("asker", "127.0.0.6");
    asker->send("STATS p");
    EXPECT_TRUE(asker->wait_for_text(":boss (~boss@127.0.0.3) idle ", 5s));
    EXPECT_TRUE(asker->wait_for_text(":Number of noctua opers 1", 5s));
    EXPECT_TRUE(asker->wait_for_text(":Ask any of the 1 opers above, 100% sure", 5s));
}

TEST_F(OperEndToEnd, SaveRehashDisconnectAndTheSavedFileReadBack) {
    auto boss = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(boss);
    auto alice_irc = client("alice", "127.0.0.2");
    // Registered, so that she hears the opers' notices and has her name.
    auto alice = registered_chat(*alice_irc, alice_password);
    ASSERT_TRUE(alice);
    boss->lines_within(300ms);

    // A changed action goes into the configuration file.
    boss->send(".action clone kline dccwarn Clones are not welcome");
    const auto changed = boss->wait_for_text("clone action now:", 5s);
    ASSERT_TRUE(changed);
    boss->send(".save");
    EXPECT_EQ(boss->next_line(5s), "boss is saving etc/noctua.cf and preferences");
    EXPECT_TRUE(alice->wait_for_text("boss is saving etc/noctua.cf and preferences", 5s));
    std::this_thread::sleep_for(300ms);
    const fs::path cf = monitor_->dir() / "etc/noctua.cf";
    struct stat st{};
    ASSERT_EQ(::stat(cf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string saved = monitor_->file("etc/noctua.cf");
    EXPECT_TRUE(saved.starts_with(config_text_)) << saved;  // every line kept, the A: lines added
    const auto clone_line = saved.find("\nA:clone:dccwarn kline ");
    ASSERT_NE(clone_line, std::string::npos) << saved;
    EXPECT_EQ(saved.find(":Clones are not welcome\n", clone_line), saved.find('\n', clone_line + 1) - 23) << saved;

    // A new oper in the userlist is known after .rehash.
    std::ofstream(monitor_->dir() / "etc/userlist.cf", std::ios::app)
        << "O:*@127.0.0.7:carol:" + sha512("c4rol", "carolsaltcarolsa") + ":p\n";
    boss->send(".rehash");
    EXPECT_EQ(boss->next_line(5s), "*** rehash requested by boss");
    std::this_thread::sleep_for(500ms);
    boss->lines_within(300ms);
    const Lines opers = answer(*boss, ".opers");
    ASSERT_GE(opers.size(), 3u);
    // Without a preference file, the O: line's report categories stand for it.
    EXPECT_EQ(opers[2], "(carol) *@127.0.0.7 Op");

    // .disconnect names the registration name.
    EXPECT_EQ(answer(*boss, ".disconnect nosuch"), Lines{});
    boss->send(".disconnect ALICE");
    EXPECT_EQ(boss->next_line(5s), "Disconnecting oper alice");
    EXPECT_TRUE(alice->wait_for_text("You have been disconnected by oper boss", 5s));
    EXPECT_EQ(alice->next_line(3s), std::nullopt);  // closed by the monitor

    // The monitor started again reads the saved file with the same meaning.
    const int status = monitor_->stop();
    EXPECT_NE(status, -1);
    boss.reset();
    boss_irc_.reset();
    monitor_->start();
    boss_irc_ = client("boss2", "127.0.0.3");
    ASSERT_TRUE(monitor_on_irc(*boss_irc_)) << monitor_->stderr_text();
    auto again = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(again);
    again->lines_within(300ms);
    EXPECT_EQ(answer(*again, ".actions clone"), Lines{changed->substr(0, changed->find(" now:")) + ":" +
                                                      changed->substr(changed->find(" now:") + 5)});
    EXPECT_EQ(answer(*again, ".info"), (Lines{"real server name [irc.test]", "Hybrid server version 8"}));
}

TEST_F(OperEndToEnd, SaveWritesTheFileNamedWithF) {
    // The same monitor, started again on a copy of its file named by -f.
    monitor_->stop();
    boss_irc_.reset();
    fs::copy_file(monitor_->dir() / "etc/noctua.cf", monitor_->dir() / "etc/other.cf");
    const std::string original = monitor_->file("etc/noctua.cf");
    monitor_->start({"-f", "etc/other.cf"});
    boss_irc_ = client("boss", "127.0.0.3");
    ASSERT_TRUE(monitor_on_irc(*boss_irc_)) << monitor_->stderr_text();
    auto boss = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(boss);
    boss->lines_within(300ms);
    boss->send(".action clone kline dccwarn Clones are not welcome");
    ASSERT_TRUE(boss->wait_for_text("clone action now:", 5s));
    boss->send(".save");
    EXPECT_EQ(boss->next_line(5s), "boss is saving etc/other.cf and preferences");
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(monitor_->file("etc/other.cf").find("\nA:clone:dccwarn kline "), std::string::npos)
        << monitor_->file("etc/other.cf");
    EXPECT_EQ(monitor_->file("etc/noctua.cf"), original);  // the default file is left alone
}

TEST_F(OperEndToEnd, DieEndsTheMonitorWithStatusOneAfterItsQuit) {
    auto boss = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(boss);
    boss->lines_within(300ms);
    boss->send(".die");
    EXPECT_EQ(boss->next_line(5s), "I've been ordered to quit irc, goodbye.");
    EXPECT_TRUE(channel_->wait_for_text(" QUIT :Quit: Dead by request!", 5s));
    EXPECT_EQ(monitor_->wait_exit(5s), 1);
    EXPECT_NE(monitor_->file("logs/error.log").find("DIEd by oper boss\n"), std::string::npos);
}

TEST_F(OperEndToEnd, RestartBringsTheMonitorBackOnTheServer) {
    auto boss = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(boss);
    const pid_t pid = monitor_->pid();
    boss->lines_within(300ms);
    boss->send(".restart");
    EXPECT_EQ(boss->next_line(5s), "I've been ordered to restart.");
    EXPECT_TRUE(channel_->wait_for_text(" QUIT :Quit: Restart by request!", 5s));
    // The same process, a new program: back in its channel and serving chats.
    const auto joined = channel_->wait_for(
        [](const std::string& l) { return l.starts_with(":mon!") && l.find(" JOIN ") != std::string::npos; }, 20s);
    EXPECT_TRUE(joined) << monitor_->stderr_text();
    EXPECT_TRUE(monitor_->alive());
    EXPECT_EQ(monitor_->pid(), pid);
    EXPECT_NE(monitor_->file("logs/error.log").find("RESTART by oper boss\n"), std::string::npos);
    auto again = registered_chat(*boss_irc_, boss_password);
    ASSERT_TRUE(again);
    again->lines_within(300ms);
    const Lines uptime = answer(*again, ".uptime");
    ASSERT_EQ(uptime.size(), 2u);
    EXPECT_TRUE(uptime[1].starts_with("*** noctua has been opered up for ")) << uptime[1];
}
