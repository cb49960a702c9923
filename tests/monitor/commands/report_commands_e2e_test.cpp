// The report commands in a real DCC chat with a real monitor beside the
// real ircd-hybrid 8: clients presented through WEBIRC from a few hosts,
// domains and networks; every report answers with the lines their tables
// give, and a client with a machine-made nick is found by `.seedrand`.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using lines = std::vector<std::string>;

namespace {

const std::string password = "rep0rt-pass";

/// A command and every line it must answer.
struct command_case {
    std::string line;
    lines expected;
};

class ReportsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        NoctuaSettings settings;
        settings.port = server_.port();
        settings.extra_lines = "V:127.0.0.1\n";
        monitor_ = std::make_unique<NoctuaProcess>(
            NOCTUA_BIN, settings.config_text(),
            "O:*@127.0.0.2:alice:" + monitor_test::make_hash(password, "reportsa") + ":K\n");
        monitor_->start();
        alice_ = std::make_unique<IrcClient>(server_.port(), "127.0.0.2");
        alice_->register_as("alice", "alice");
    }

    /// The chat of alice, registered; asked for again until the monitor
    /// is an operator and knows her.
    std::optional<DccPeer> open_chat() {
        std::optional<std::string> offer;
        for (int attempt = 0; attempt < 30 && !offer; ++attempt) {
            alice_->send("PRIVMSG mon :.chat");
            offer = alice_->wait_for_text("DCC CHAT chat", 1s);
        }
        if (!offer) return std::nullopt;
        const auto words = irc_words(*offer);
        const std::string last = words.back();  // "\1DCC CHAT chat <address> <port>\1"
        const std::size_t space = last.rfind(' ');
        // From her own address: the monitor lets no one else take her offer.
        DccPeer chat = DccPeer::connect_to(std::stoi(last.substr(space + 1)), alice_->local_address());
        if (!chat.wait_for_text("Connected.", 10s)) return std::nullopt;
        chat.send(".register " + password);
        if (!chat.wait_for_text("You are now registered", 5s)) return std::nullopt;
        return chat;
    }

    /// A client that a WEBIRC gateway on 127.0.0.5 presents as host/ip.
    void webirc_client(const std::string& nick, const std::string& user, const std::string& host,
                       const std::string& ip) {
        auto c = std::make_unique<IrcClient>(server_.port(), "127.0.0.5");
        c->send("WEBIRC webircpass gateway " + host + " " + ip);
        ASSERT_TRUE(c->wait_for_text("WebIRC host/IP set to " + host + " " + ip, 5s)) << nick;
        c->register_as(nick, user);
        clients_.push_back(std::move(c));
    }

    /// The lines `command` answers: everything before the answer of a
    /// search that can only find nothing.
    lines answer(DccPeer& chat, const std::string& command) {
        chat.send(command);
        chat.send(".nfind end-of-answer");
        lines got;
        for (int i = 0; i < 100; ++i) {
            const auto line = chat.next_line(5s);
            if (!line || *line == "No matches for end-of-answer found") break;
            got.push_back(*line);
        }
        return got;
    }

    IrcdServer server_;
    std::unique_ptr<NoctuaProcess> monitor_;
    std::unique_ptr<IrcClient> alice_;
    std::vector<std::unique_ptr<IrcClient>> clients_;
};

}  // namespace

TEST_F(ReportsEndToEnd, ReportsOverWebircClients) {
    auto chat = open_chat();
    ASSERT_TRUE(chat) << monitor_->file("logs/noctua.log") << monitor_->stderr_text();
    // Connect order decides chain order (newest first) within a bucket.
    for (const char* n : {"dialA", "dialB", "dialC"})
        webirc_client(n, "joe", "dial4.example.com", std::string("10.1.2.") + std::to_string(n[4] - 'A' + 1));
    webirc_client("webA", "web", "example.org", "10.2.0.1");
    webirc_client("webB", "web", "www.example.org", "10.2.0.2");
    webirc_client("webC", "web", "irc.example.org", "10.2.0.3");
    for (const char* n : {"bobA", "bobB", "bobC"}) {
        const std::string ip = std::string("10.9.9.") + std::to_string(n[3] - 'A' + 7);
        webirc_client(n, "bob", ip, ip);
    }
    webirc_client("qwxzkpt", "q", "rnd.example.net", "10.5.5.5");
    const lines random_client{"The following clients match qwxzkpt:",
                              "  qwxzkpt (~q@rnd.example.net) [10.5.5.5] {users}", "1 matches for qwxzkpt found"};
    bool seen = false;
    for (int i = 0; i < 50 && !seen; ++i) {
        seen = answer(*chat, ".nfind qwxzkpt") == random_client;
        if (!seen) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(seen) << monitor_->file("logs/noctua.log");

    // Bucket order: in domaintable 127.0.0.* is 895, 10.9.9.* 1636 and the
    // three example domains share 1860; in iptable 10.1.2 is 632, 10.9.9
    // 1636, 10.2.0 2258; in usertable ~bob 1573, ~joe 2497, ~web 2806.
    const std::vector<command_case> cases = {
        {".hmulti",
         {"Multiple clients from the following userhosts:", "      3 connections -- *@dial4.example.com {users}"}},
        {".bots",
         {"Multiple clients from the following userhosts:",
          "      3 connections -- ~bob@10.9.9.* {users}",
          "      3 connections -- ~web@*example.org {users}",
          "      3 connections -- ~joe@*.example.com {users}"}},
        {".umulti",
         {"Multiple clients from the following usernames:",
          "      3 connections -- ~bob@* {users}",
          "      3 connections -- ~joe@* {users}",
          "      3 connections -- ~web@* {users}"}},
        {".vmulti",
         {"Multiple clients from the following ip blocks:",
          "      3 connections -- 10.1.2.*",
          "      3 connections -- 10.9.9.*",
          "      3 connections -- 10.2.0.*"}},
        {".vbots",
         {"Multiple clients from the following userhosts:",
          "      3 connections -- ~joe@10.1.2.* {users}",
          "      3 connections -- ~bob@10.9.9.* {users}",
          "      3 connections -- ~web@10.2.0.* {users}"}},
        {".list *@dial4.example.com",
         {"The following clients match *@dial4.example.com:",
          "  dialC (~joe@dial4.example.com) [10.1.2.3] {users}",
          "  dialB (~joe@dial4.example.com) [10.1.2.2] {users}",
          "  dialA (~joe@dial4.example.com) [10.1.2.1] {users}",
          "3 matches for *@dial4.example.com found"}},
        {".list *@*", {"Listing all users is not recommended.  To do it anyway, use '.list ?*@*'."}},
        {".ulist -r ^~web$",
         {"The following clients match ^~web$:",
          "  webC (~web@irc.example.org) [10.2.0.3] {users}",
          "  webB (~web@www.example.org) [10.2.0.2] {users}",
          "  webA (~web@example.org) [10.2.0.1] {users}",
          "3 matches for ^~web$ found"}},
        {".hlist -r ^example\\.org$",
         {"The following clients match ^example\\.org$:", "  webA (~web@example.org) [10.2.0.1] {users}",
          "1 matches for ^example\\.org$ found"}},
        {".list -r (", {}},  // checked below: one error line
        // Patterns that once made the monitor grow without bound.
        {".list -r (a.org" + std::string(40, '+') + "$",
         {"Error compiling regular expression: missing ): (a.org" + std::string(40, '+') + "$"}},
        {".hlist -r ^(example\\.org)" + std::string(200, '+') + "$",
         {"The following clients match ^(example\\.org)" + std::string(200, '+') + "$:",
          "  webA (~web@example.org) [10.2.0.1] {users}",
          "1 matches for ^(example\\.org)" + std::string(200, '+') + "$ found"}},
        {".vlist ~bob@10.9.9.*",
         {"The following clients match ~bob@10.9.9.*:",
          "  bobC (~bob@10.9.9.9) [10.9.9.9] {users}",
          "  bobB (~bob@10.9.9.8) [10.9.9.8] {users}",
          "  bobA (~bob@10.9.9.7) [10.9.9.7] {users}",
          "3 matches for ~bob@10.9.9.* found"}},
        // The gecos of hybrid 8 connect notices; a mask is one word.
        {".gecos *client?qwx*",
         {"The following clients match *client?qwx*:",
          "  qwxzkpt (~q@rnd.example.net) [10.5.5.5] {users} [test client qwxzkpt]",
          "1 matches for *client?qwx* found"}},
        {".gecos *client qwx*", {"Usage: .gecos [-r] <wildcarded/regex gecos>"}},
        {".domains 3",
         {"Domains with most users on the server:",
          "  10.9.9.*                                   3 users",
          "  example.org                                3 users",
          "  example.com                                3 users",
          "5 domains found"}},
        {".classt nosuchclass", {"Nothing found in class nosuchclass", "0 unknown class"}},
        {".seedrand",
         {"Searching *.  Threshold is 2500", "  5950 -- qwxzkpt (~q@rnd.example.net) [10.5.5.5]",
          "1 match for * found."}},
    };
    for (const auto& c : cases) {
        const lines got = answer(*chat, c.line);
        if (c.line == ".list -r (") {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_TRUE(got[0].starts_with("Error compiling regular expression: ")) << got[0];
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.line;
    }
    // The class report lists the ten clients with the other members of
    // their class.
    const lines users = answer(*chat, ".class users");
    ASSERT_GE(users.size(), 13u);
    EXPECT_EQ(users.front(), "The following clients are in class users");
    EXPECT_EQ(users[users.size() - 2], std::to_string(users.size() - 3) + " are in class users");
    EXPECT_EQ(users.back(), "0 unknown class");
}
