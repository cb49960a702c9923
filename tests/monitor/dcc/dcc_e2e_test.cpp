// Opers reach the monitor through a real ircd-hybrid: ".chat" brings an
// offer that the test accepts on loopback, the test's own offer is
// accepted, and in the chat register, umode and the partyline work.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "monitor/core/user_flags.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/dcc/dcc_session.hpp"
#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

const std::string alice_password = "Al1ce-pa55:word";
const std::string bob_password = "b0b!";
using dcc_session::greeting;
using dcc_session::registration_hint;
using dcc_session::monitor_on_irc;
using dcc_session::open_chat;
using dcc_session::request_offer;

/// The userlist: alice (K) from 127.0.0.2, bob (M) from 127.0.0.3.
std::string userlist() {
    // Each O: line holds user@host, the oper's name, the password hash and the flags. alice's mask
    // accepts any user name from her address, while bob's also demands "~bob"; the tilde is what
    // the server puts before a user name that no ident reply confirmed.
    return "# opers of the test\n"
           "O:*@127.0.0.2:alice:" + monitor_test::make_hash(alice_password, "alicesal") + ":K\n" +
           "O:~bob@127.0.0.3:bob:" + monitor_test::make_hash(bob_password, "bobsalty") + ":M\n";
}

// Each test gets its own server, monitor and two IRC clients. The clients use different loopback
// addresses, because that is how the userlist and the check on who may take an offer tell them
// apart.
class DccEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The server starts first because its port goes into the monitor's configuration.
        server_.start();
        NoctuaSettings settings;
        settings.port = server_.port();
        // The offer then names 127.0.0.1 as a number.
        settings.extra_lines = "V:127.0.0.1\n";
        monitor_ = std::make_unique<NoctuaProcess>(NOCTUA_BIN, settings.config_text(), userlist());
        // The runner has to exist before this line, since it provides the directory, and the
        // monitor is started only after the file is written, so that the first chat already finds
        // it.
        std::ofstream(monitor_->dir() / "etc/motd.txt") << "Monitor of the test network\n";
        monitor_->start({"-d"});
        alice_ = client("alice", "127.0.0.2");
        bob_ = client("bob", "127.0.0.3");
        // A test that went on before the monitor had joined would send its first .chat to a nick
        // that doesn't exist yet.
        ASSERT_TRUE(monitor_on_irc(*alice_)) << monitor_->stderr_text() << server_.log_text();
    }

    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_.port(), address);
        // The nick doubles as the user name, which gives bob the "~bob" his userlist mask asks
        // for.
        c->register_as(nick, nick);
        return c;
    }

    // Members are destroyed in reverse order, so the clients and the monitor go before the server
    // they are connected to.
    IrcdServer server_;
    std::unique_ptr<NoctuaProcess> monitor_;
    std::unique_ptr<IrcClient> alice_;
    std::unique_ptr<IrcClient> bob_;
};

}  // namespace

TEST_F(DccEndToEnd, ChatRegisterUmodeAndPartyline) {
    auto bob = open_chat(*bob_);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->seen(), (std::vector<std::string>{"Monitor of the test network", greeting, registration_hint}));
    bob->send(".register " + bob_password);
    EXPECT_EQ(bob->wait_for_text("You are now registered", 5s), "You are now registered");
    bob->lines_within(300ms);

    auto alice = open_chat(*alice_);
    ASSERT_TRUE(alice);
    // A chat that has proved nothing is not announced.
    EXPECT_EQ(bob->lines_within(500ms), std::vector<std::string>{});

    // Unregistered, nothing but registration answers.
    alice->send(".events");
    EXPECT_EQ(alice->next_line(5s), registration_hint);

    // A wrong password is refused, and every oper is told.
    alice->send(".register wrong-guess");
    EXPECT_EQ(alice->next_line(5s), "illegal password from alice");
    EXPECT_EQ(bob->next_line(5s), "illegal password from alice");
    alice->send(".events");
    EXPECT_EQ(alice->next_line(5s), registration_hint);

    alice->send(".register " + alice_password);
    EXPECT_EQ(alice->next_line(5s), "Your current flags are: OK");
    EXPECT_EQ(alice->next_line(5s), "You are now registered");
    EXPECT_EQ(bob->next_line(5s), "Oper alice (~alice@127.0.0.2) has connected");
    EXPECT_EQ(bob->next_line(5s), "alice has registered");
    alice->lines_within(300ms);

    alice->send(".umode +wp");
    EXPECT_EQ(alice->wait_for_text("Your flags are now:", 5s), "Your flags are now: OKwp");
    EXPECT_EQ(monitor_->file("etc/alice.pref"),
              std::to_string(FLAG_KLINE | FLAG_WARN | FLAG_PARTYLINE | FLAG_PREF_MARKER) + "\n");

    // Partyline: bob hears it, alice gets no echo.
    alice->send("hello  bob");
    EXPECT_EQ(bob->next_line(5s), "<alice> hello  bob");
    alice->send(".umode");
    EXPECT_EQ(alice->next_line(5s), "Your current flags are: OKwp");
    // bob has no p: his text stays with him.
    bob->send("hi alice");
    EXPECT_EQ(bob->next_line(5s), "You are not +p, not sending to chat line");

    // bob, an admin once registered, sees alice's stored flags.
    bob->send(".umode alice");
    EXPECT_EQ(bob->wait_for_text("User flags for", 5s), "User flags for alice are: OKwp");

    alice->close();
    EXPECT_TRUE(bob->wait_for_text("Oper alice (~alice@127.0.0.2) has disconnected", 5s));

    // A second chat of alice starts with the stored flags, unregistered.
    auto again = open_chat(*alice_);
    ASSERT_TRUE(again);
    again->send(".events");
    EXPECT_EQ(again->next_line(5s), registration_hint);
    again->send(".register " + alice_password);
    EXPECT_EQ(again->next_line(5s), "Your current flags are: OKwp");

    // The passwords reached no file of the monitor (debug trace included)
    // and no other oper.
    std::string bob_saw;
    for (const auto& l : bob->lines_within(500ms)) bob_saw += l;
    for (const auto& l : bob->seen()) bob_saw += l;
    EXPECT_EQ(bob_saw.find(alice_password), std::string::npos);
    const std::string trace = monitor_->file("logs/noctua.log");
    EXPECT_NE(trace.find("virtual host [127.0.0.1]\n"), std::string::npos);
    EXPECT_NE(trace.find("DEBUG: 2130706433 7F000001\n"), std::string::npos);
    EXPECT_NE(trace.find("DEBUG: dcc socket = "), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(monitor_->dir())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = read_file(entry.path());
        EXPECT_EQ(text.find(alice_password), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("wrong-guess"), std::string::npos) << entry.path();
        EXPECT_EQ(text.find(bob_password), std::string::npos) << entry.path();
    }
}

TEST_F(DccEndToEnd, StoredFlagsSurviveARestart) {
    {
        auto alice = open_chat(*alice_);
        ASSERT_TRUE(alice);
        alice->send(".register " + alice_password);
        ASSERT_TRUE(alice->wait_for_text("You are now registered", 5s));
        alice->send(".umode +ky-K");  // K is a privilege: it stays
        EXPECT_EQ(alice->wait_for_text("Your flags are now:", 5s), "Your flags are now: OKky");
    }
    monitor_->stop();
    alice_.reset();
    monitor_->start();
    // The new nick makes no difference: the userlist entry is found by address, and the
    // preferences belong to the entry's name, alice.
    alice_ = client("alice2", "127.0.0.2");
    ASSERT_TRUE(monitor_on_irc(*alice_));
    auto alice = open_chat(*alice_);
    ASSERT_TRUE(alice);
    alice->send(".register " + alice_password);
    EXPECT_EQ(alice->next_line(5s), "Your current flags are: OKky");
}

TEST_F(DccEndToEnd, OpersOwnOfferIsAccepted) {
    DccListener listener;
    std::optional<DccPeer> chat;
    // Offered again while the monitor has not yet learned its opers.
    for (int attempt = 0; attempt < 10 && !chat; ++attempt) {
        alice_->send("PRIVMSG mon :\x01" "DCC CHAT chat 2130706433 " + std::to_string(listener.port) + "\x01");
        chat = listener.accept_within(1500ms);
    }
    ASSERT_TRUE(chat) << monitor_->file("logs/noctua.log");
    EXPECT_EQ(chat->next_line(10s), "Monitor of the test network");
    EXPECT_EQ(chat->next_line(5s), greeting);
    EXPECT_EQ(chat->next_line(5s), registration_hint);  // alice is no IRC operator
    chat->send(".register " + alice_password);
    EXPECT_EQ(chat->next_line(5s), "Your current flags are: OK");
    EXPECT_EQ(chat->next_line(5s), "You are now registered");
}

TEST_F(DccEndToEnd, OfferNobodyTakesTimesOutAfterThirtySeconds) {
    // The clock starts before the request, so the measured time also includes any wait for the
    // monitor to learn its opers.
    const auto asked = clock_type::now();
    const int port = request_offer(*alice_);
    ASSERT_GT(port, 0);
    // The limit lies well above the 35 seconds accepted below, so a late notice fails with its
    // measured time instead of merely going missing.
    const auto notice = alice_->wait_for_text("DCC chat timedout", 45s);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - asked);
    ASSERT_TRUE(notice) << "after " << waited.count() << " s";
    // Both the cast and the monitor's clock work in whole seconds, so the lower bound gives one
    // second of slack; the upper bound leaves room for the request itself.
    EXPECT_GE(waited.count(), 29);
    EXPECT_LE(waited.count(), 35);
}

TEST_F(DccEndToEnd, AThirdPartyAtAnOpersOfferGetsOnlyTheRegistrationLine) {
    auto bob = open_chat(*bob_);
    ASSERT_TRUE(bob);
    bob->send(".register " + bob_password);
    ASSERT_TRUE(bob->wait_for_text("You are now registered", 5s));
    bob->send(".umode +w");
    ASSERT_TRUE(bob->wait_for_text("Your flags are now:", 5s));

    const int port = request_offer(*alice_);
    ASSERT_GT(port, 0);
    // Quicker than alice, from another address: a chat that shows nothing.
    DccPeer thief = DccPeer::connect_to(port, "127.0.0.9");
    EXPECT_TRUE(thief.wait_for_text(registration_hint, 5s));
    EXPECT_TRUE(bob->wait_for_text("DCC chat for alice from 127.0.0.9 (expected 127.0.0.2): registration required", 5s));
    thief.send(".connections");
    EXPECT_EQ(thief.next_line(5s), registration_hint);
    // alice's own connection still takes the offer.
    DccPeer alice = DccPeer::connect_to(port, "127.0.0.2");
    EXPECT_TRUE(alice.wait_for_text(greeting, 10s));
    alice.send(".register " + alice_password);
    EXPECT_EQ(alice.wait_for_text("You are now registered", 5s), "You are now registered");
    EXPECT_EQ(thief.lines_within(500ms), std::vector<std::string>{});
}
