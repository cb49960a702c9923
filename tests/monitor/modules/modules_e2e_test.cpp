// Modules in the real program: noctua, linked to a real ircd-hybrid, loads
// the installed example module from its modules directory at an admin's
// command in DCC chat, runs its command and its event, unloads and reloads
// it, and stays in service through every refused load.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Used twice and must agree: hashed into the O: line of the configuration, and typed in clear with
// .register.
const std::string bob_password = "b0b-admin";

// Fixture that runs the monitor as a process of its own beside a real server, so tests see it only
// through bob's chat and his server connection. Answers arrive in their own time: each check waits
// for a text with a time limit instead of reading what is there.
class ModulesEndToEnd : public ::testing::Test {
protected:
    // The server starts first because its port goes into the monitor's settings and into bob's
    // connection. A failed ASSERT in here keeps the test body from running, so tests may use chat_
    // without checking it.
    void SetUp() override {
        server_.start();
        NoctuaSettings settings;
        settings.port = server_.port();
        monitor_ = std::make_unique<NoctuaProcess>(
            NOCTUA_BIN, settings.config_text(),
            "O:*@127.0.0.3:bob:" + monitor_test::make_hash(bob_password, "bobsalty") + ":M\n");
        fs::create_directories(monitor_->dir() / "modules");
        fs::copy_file(EXAMPLE_MODULE, monitor_->dir() / "modules/example.so");
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the monitor starts.
        std::ofstream(monitor_->dir() / "modules/notamodule.so") << "plain text\n";
        monitor_->start();
        bob_ = std::make_unique<IrcClient>(server_.port(), "127.0.0.3");
        bob_->register_as("bob", "bob");
        chat_ = open_chat();
        ASSERT_TRUE(chat_) << monitor_->stderr_text();
        // The module commands refuse an oper who has not registered, so this must succeed before
        // any test types one.
        chat_->send(".register " + bob_password);
        ASSERT_TRUE(chat_->wait_for_text("You are now registered", 5s));
    }

    /// bob offers a chat until the monitor, once it knows its opers, takes it.
    std::optional<DccPeer> open_chat() {
        // One listener serves all attempts, so a late answer to an earlier offer still finds its
        // port open.
        DccListener listener;
        std::optional<DccPeer> chat;
        // At most 15 offers with 1.5 seconds of waiting each, about 22 seconds, before giving up.
        for (int attempt = 0; attempt < 15 && !chat; ++attempt) {
            // The offer is a CTCP message, framed by \x01 characters, with the address as one
            // decimal number. The literal is split after the first \x01 because D and C are hex
            // digits: written together, the escape would swallow them.
            bob_->send("PRIVMSG mon :\x01" "DCC CHAT chat 2130706433 " + std::to_string(listener.port) + "\x01");
            chat = listener.accept_within(1500ms);
        }
        // An accepted socket is not enough: the chat counts as open once the greeting has come,
        // and a missing greeting gives the caller nullopt.
        if (chat && !chat->wait_for_text("Send '.help' for commands.", 10s)) return std::nullopt;
        return chat;
    }
    /// Types `command` and returns the next line containing `text`.
    std::optional<std::string> ask(const std::string& command, const std::string& text) {
        chat_->send(command);
        return chat_->wait_for_text(text, 5s);
    }
    /// The count the example's command reports.
    int example_ticks() {
        const auto line = ask(".example", "Example module 1.0: example_tick has run ");
        // -1 stands for no answer or an unreadable one, which keeps it apart from a true count of
        // 0.
        if (!line) return -1;
        // The match holds iterators into `line`, so `line` has to outlive it.
        std::smatch m;
        const std::regex count("has run (\\d+) times");
        return std::regex_search(*line, m, count) ? std::stoi(m[1]) : -1;
    }

    // Members are destroyed in reverse order: the chat, bob, the monitor, then the server, which
    // so outlives everything connected to it. The others are created in SetUp() because they need
    // the server's port.
    IrcdServer server_;
    std::unique_ptr<NoctuaProcess> monitor_;
    std::unique_ptr<IrcClient> bob_;
    std::optional<DccPeer> chat_;
};

}  // namespace

TEST_F(ModulesEndToEnd, ExampleLoadsRunsUnloadsAndReloads) {
    // Kept whole, because the address in it differs from run to run and is compared below with the
    // one .modlist shows.
    const auto loaded = ask(".modload example.so", "Module example.so [version: 1.0] loaded at 0x");
    ASSERT_TRUE(loaded) << monitor_->stderr_text();
    EXPECT_TRUE(chat_->wait_for_text("Loaded by bob", 5s));
    EXPECT_EQ(example_ticks(), 0);
    const auto listed = ask(".modlist", "--- ");
    ASSERT_TRUE(listed);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*listed, m, std::regex("--- example\\.so (0x[0-9a-f]+) 1\\.0"))) << *listed;
    EXPECT_EQ(*loaded, "Module example.so [version: 1.0] loaded at " + m[1].str());  // the same address
    EXPECT_TRUE(chat_->wait_for_text("Done.", 5s));
    EXPECT_TRUE(ask(".events", "*** example_tick"));

    // The event runs every five seconds.
    int ticks = 0;
    // Real time passes here, so the count is polled once a second, up to 20 times, and the loop
    // ends at the first tick. An answer of -1 also counts as below 1 and is simply asked again.
    for (int i = 0; i < 20 && ticks < 1; ++i) {
        std::this_thread::sleep_for(1s);
        ticks = example_ticks();
    }
    EXPECT_GE(ticks, 1);

    EXPECT_TRUE(ask(".modunload example.so", "Module example.so unloaded"));
    EXPECT_TRUE(ask(".example", "Unknown command [example]"));
    chat_->send(".events");
    // The absence of a line cannot be waited for, so whatever arrives within half a second is
    // collected and searched.
    for (const auto& line : chat_->lines_within(500ms)) EXPECT_EQ(line.find("example_tick"), std::string::npos) << line;

    ASSERT_TRUE(ask(".modload example.so", "Loaded by bob"));
    const auto reloaded = ask(".modreload example.so", "Module example.so [version: 1.0] loaded at 0x");
    EXPECT_TRUE(reloaded);
    EXPECT_TRUE(chat_->wait_for_text("Reloaded by bob", 5s));
    // The count had reached at least 1 before the unload; 0 shows that the reloaded module starts
    // with new data.
    EXPECT_EQ(example_ticks(), 0);
    EXPECT_TRUE(monitor_->alive());
}

TEST_F(ModulesEndToEnd, RefusedLoadsLeaveTheMonitorServing) {
    const struct {
        const char* file;
        const char* admin_line;
    } cases[] = {
        {"nothere.so", "Error loading module nothere.so: "},
        {"notamodule.so", "Error loading module notamodule.so: "},
        {"../etc/noctua.cf", "Module ../etc/noctua.cf refused: a module name may not contain \"/\" or \"..\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The two waits follow the order in which the monitor writes: first the reason, then the
        // verdict on the command.
        EXPECT_TRUE(ask(std::string(".modload ") + c.file, c.admin_line));
        EXPECT_TRUE(chat_->wait_for_text(std::string("Load of ") + c.file + " failed", 5s));
    }

    // One file twice fills two slots; the table takes 25.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(ask(".modload example.so", "Loaded by bob")) << i;
    chat_->send(".modlist");
    int listed = 0;
    // rfind() with position 0 tests whether the line starts with the text, and the result adds 1
    // or 0. The heading and "Done." are thus left out of the count.
    for (const auto& line : chat_->lines_within(1s)) listed += line.rfind("--- example.so 0x", 0) == 0;
    EXPECT_EQ(listed, 25);
    EXPECT_TRUE(ask(".modload example.so", "Too many modules loaded"));
    EXPECT_TRUE(chat_->wait_for_text("Load of example.so failed", 5s));

    // Still serving: the module's command, the table, the server link.
    EXPECT_TRUE(ask(".example", "Example module 1.0"));
    EXPECT_TRUE(ask(".modunload example.so", "Module example.so unloaded"));
    EXPECT_TRUE(ask(".modlist", "Done."));
    // 311 is the WHOIS reply that describes a user who is online. It comes from the server, so it
    // shows that the monitor's link is still up and not only its chat.
    bob_->send("WHOIS mon");
    EXPECT_TRUE(bob_->wait_for([](const std::string& l) {
        const auto w = irc_words(l);
        return w.size() > 1 && w[1] == "311";
    }, 5s));
    EXPECT_TRUE(monitor_->alive());
}
