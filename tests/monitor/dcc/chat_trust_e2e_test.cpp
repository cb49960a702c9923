// Who may talk to the monitor, against the real ircd-hybrid: an O-line mask
// alone gets no chat, the server's word that a client is an operator does;
// guessing passwords is locked across chats; a stranger at an offer's port
// sees nothing but how to register; IPv4 and IPv6 opers are served without
// a V: line; idle untrusted chats are bounded and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/dcc/dcc_session.hpp"
#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"
#include "tests/support/weechat_client.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using dcc_session::greeting;
using dcc_session::monitor_on_irc;
using dcc_session::registration_hint;
using Lines = std::vector<std::string>;

namespace {

const std::string alice_password = "Al1ce-pw";

/// An offer the monitor made: the address as written and the port.
struct Offer {
    std::string address;
    int port = 0;
};

/// The offer in `line`, if it is one.
std::optional<Offer> offer_in(const std::string& line) {
    static const std::regex form(":mon!\\S+ PRIVMSG \\S+ :\x01" "DCC CHAT chat (\\S+) (\\d+)\x01");
    std::smatch m;
    if (!std::regex_search(line, m, form)) return std::nullopt;
    return Offer{m[1], std::stoi(m[2])};
}

/// Sends ".chat" until the monitor answers with an offer (it answers only
/// once it has learned the server's O-lines); none when it never does.
std::optional<Offer> ask_offer(IrcClient& c) {
    for (const auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
        c.send("PRIVMSG mon :.chat");
        const auto reply = c.wait_for(
            [](const std::string& l) {
                return l.starts_with(":mon!") && (offer_in(l) || l.ends_with(" :You are not an operator"));
            },
            5s);
        if (reply && offer_in(*reply)) return offer_in(*reply);
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

/// The next NOTICE from the monitor to `c`, its text.
std::optional<std::string> monitor_notice(IrcClient& c, std::chrono::milliseconds limit = 5s) {
    const auto line = c.wait_for([](const std::string& l) { return l.starts_with(":mon!") && l.find(" NOTICE ") != std::string::npos; },
                                 limit);
    if (!line) return std::nullopt;
    return line->substr(line->find(" :", 1) + 2);
}

/// True when `chat` answers a command as a trusted chat does (not with
/// the registration line).
bool answers_as_trusted(DccPeer& chat) {
    chat.send(".uptime");
    // Reports may come in between; the answer is one of these two.
    while (const auto line = chat.next_line(5s)) {
        if (line->starts_with("*** noctua has been up for")) return true;
        if (*line == registration_hint) return false;
    }
    return false;
}

class ChatTrustEndToEnd : public ::testing::Test {
protected:
    void start(const std::string& userlist, bool ipv6 = false) {
        IrcdOptions o;
        o.ipv6 = ipv6;
        server_ = std::make_unique<IrcdServer>(o);
        server_->start();
        NoctuaSettings settings;
        settings.port = server_->port();
        monitor_ = std::make_unique<NoctuaProcess>(NOCTUA_BIN, settings.config_text(), userlist);
        monitor_->start({"-d"});
        watcher_ = client("watcher", "127.0.0.4");
        ASSERT_TRUE(monitor_on_irc(*watcher_)) << monitor_->stderr_text() << server_->log_text();
    }
    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_->port(), address);
        c->register_as(nick, nick);
        return c;
    }
    /// A client that has become an IRC operator.
    std::unique_ptr<IrcClient> oper(const std::string& nick, const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_->port(), address);
        // The server admits clients from ::1 only by the password of its block there.
        c->register_as(nick, nick, address.find(':') == std::string::npos ? "" : "monitorpass");
        c->oper_up("monitor", "operpass");
        return c;
    }
    /// A chat taken from `offer` by a connection from `from`, greeted.
    std::optional<DccPeer> take(const Offer& offer, const std::string& from) {
        DccPeer chat = DccPeer::connect_to(offer.port, from);
        if (!chat.wait_for_text(greeting, 10s)) return std::nullopt;
        return chat;
    }

    std::unique_ptr<IrcdServer> server_;
    std::unique_ptr<NoctuaProcess> monitor_;
    std::unique_ptr<IrcClient> watcher_;
};

std::string alice_line() {
    return "O:*@127.0.0.2:alice:" + monitor_test::make_hash(alice_password, "alicesal") + ":Kw\n";
}

}  // namespace

TEST_F(ChatTrustEndToEnd, AnOperLineMaskIsNoGroundTheServersWordIs) {
    start("");  // no userlist: only the server's O-lines (*@127.0.0.*)
    // An operator's chat shows that the monitor knows the O-lines by now.
    auto opr = oper("opr", "127.0.0.6");
    const auto first = ask_offer(*opr);
    ASSERT_TRUE(first);
    auto opr_chat = take(*first, "127.0.0.6");
    ASSERT_TRUE(opr_chat);
    EXPECT_TRUE(answers_as_trusted(*opr_chat));

    // A client that matches the mask and never sent OPER gets nothing.
    auto plain = client("plain", "127.0.0.5");
    plain->send("PRIVMSG mon :.chat");
    EXPECT_EQ(monitor_notice(*plain), "You are not an operator");
    DccListener listener;
    plain->send("PRIVMSG mon :\x01" "DCC CHAT chat 2130706433 " + std::to_string(listener.port) + "\x01");
    EXPECT_EQ(monitor_notice(*plain), "You are not an operator");
    EXPECT_FALSE(listener.accept_within(1s));

    // After OPER both ways give a trusted chat, no userlist line needed.
    plain->oper_up("monitor", "operpass");
    const auto offer = ask_offer(*plain);
    ASSERT_TRUE(offer);
    auto by_chat = take(*offer, "127.0.0.5");
    ASSERT_TRUE(by_chat);
    EXPECT_TRUE(answers_as_trusted(*by_chat));
    plain->send("PRIVMSG mon :\x01" "DCC CHAT chat 2130706433 " + std::to_string(listener.port) + "\x01");
    auto by_offer = listener.accept_within(10s);
    ASSERT_TRUE(by_offer);
    EXPECT_TRUE(by_offer->wait_for_text(greeting, 10s));
    EXPECT_TRUE(answers_as_trusted(*by_offer));
}

TEST_F(ChatTrustEndToEnd, GuessesAreLockedAcrossChats) {
    start(alice_line());
    auto alice = client("alice", "127.0.0.2");
    int checked = 0;
    int locked = 0;
    // 30 wrong passwords in 10 chats, one chat after the other.
    for (int chat_number = 0; chat_number < 10; ++chat_number) {
        const auto offer = ask_offer(*alice);
        ASSERT_TRUE(offer) << chat_number;
        auto chat = take(*offer, "127.0.0.2");
        ASSERT_TRUE(chat) << chat_number;
        ASSERT_EQ(chat->next_line(5s), registration_hint);
        for (int guess = 0; guess < 3; ++guess) {
            chat->send(".register wrong" + std::to_string(chat_number * 3 + guess));
            const auto answer = chat->next_line(5s);
            if (!answer) break;  // the chat was closed after its third wrong one
            if (*answer == "illegal password from alice") ++checked;
            else if (answer->starts_with("Too many failed registrations, try again in ")) ++locked;
            else ADD_FAILURE() << *answer;
        }
        chat->send(".quit");
        while (chat->next_line(5s)) {
        }
    }
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(locked, 27);

    // The right password is refused during the lock and accepted after it.
    bool refused = false;
    bool registered = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 45s;
         !registered && std::chrono::steady_clock::now() < deadline;) {
        const auto offer = ask_offer(*alice);
        ASSERT_TRUE(offer);
        auto chat = take(*offer, "127.0.0.2");
        ASSERT_TRUE(chat);
        chat->next_line(5s);
        chat->send(".register " + alice_password);
        const auto answer = chat->next_line(5s);
        ASSERT_TRUE(answer);
        if (answer->starts_with("Too many failed registrations, try again in ")) {
            refused = true;
            chat->send(".quit");
            while (chat->next_line(5s)) {
            }
            std::this_thread::sleep_for(3s);
            continue;
        }
        EXPECT_EQ(*answer, "Your current flags are: OKw");
        registered = chat->next_line(5s) == "You are now registered";
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(registered);
}

TEST_F(ChatTrustEndToEnd, AStrangerAtTheOfferSeesNothingAndTheOperTakesHisChatFromAnyAddress) {
    start(alice_line() + "O:*@127.0.0.3:bob:" + monitor_test::make_hash("b0b", "bobsalty") + ":-\n");
    auto alice = oper("alice", "127.0.0.2");
    const auto offer = ask_offer(*alice);
    ASSERT_TRUE(offer);
    // A third party is quicker: his chat shows the registration line only.
    auto stranger = take(*offer, "127.0.0.9");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->next_line(5s), registration_hint);
    stranger->send(".connections");
    EXPECT_EQ(stranger->next_line(5s), registration_hint);
    // alice's own connection then gets her trusted chat.
    auto own = take(*offer, "127.0.0.2");
    ASSERT_TRUE(own);
    EXPECT_TRUE(answers_as_trusted(*own));
    EXPECT_EQ(stranger->lines_within(500ms), Lines{});
    stranger.reset();
    own.reset();

    // A connection from another of alice's addresses (a vhost, NAT) is a chat
    // she registers in and then uses as any other.
    const auto second = ask_offer(*alice);
    ASSERT_TRUE(second);
    auto elsewhere = take(*second, "127.0.0.5");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->next_line(5s), registration_hint);
    elsewhere->send(".register " + alice_password);
    EXPECT_TRUE(elsewhere->wait_for_text("You are now registered", 5s));
    elsewhere->send(".events");
    const auto events = elsewhere->next_line(5s);
    ASSERT_TRUE(events);
    EXPECT_NE(*events, registration_hint);
    EXPECT_NE(*events, "You have not registered");

    // Successive offers do not take consecutive ports.
    auto bob = client("bob", "127.0.0.3");
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        const auto o = ask_offer(*bob);
        ASSERT_TRUE(o);
        ports.push_back(o->port);
    }
    EXPECT_FALSE(ports[1] == ports[0] + 1 && ports[2] == ports[1] + 1) << ports[0] << " " << ports[1] << " " << ports[2];
}

TEST_F(ChatTrustEndToEnd, Ipv6AndIpv4OpersGetWorkingChatsWithoutAVLine) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    start("", true);
    auto v6 = oper("opr6", "::1");
    auto v4 = oper("opr4", "127.0.0.6");
    struct Case {
        IrcClient* client;
        const char* from;
        const char* offered;
    };
    for (const Case c : {Case{v6.get(), "::1", "::1"}, Case{v4.get(), "127.0.0.6", "2130706433"}}) {
        const auto offer = ask_offer(*c.client);
        ASSERT_TRUE(offer) << c.from << "\n" << monitor_->file("logs/noctua.log");
        EXPECT_EQ(offer->address, c.offered);
        auto chat = take(*offer, c.from);
        ASSERT_TRUE(chat) << c.from;
        EXPECT_TRUE(answers_as_trusted(*chat)) << c.from;
    }
}

TEST_F(ChatTrustEndToEnd, IdleUntrustedChatsAreBoundedAndClosedAfterAMinute) {
    // Every test client may register, none has: all their chats are untrusted.
    start("O:*@127.0.0.*:crowd:" + monitor_test::make_hash("crowd-pw", "crowdsal") + ":-\n");
    // The server would hold back so many messages to one target.
    auto boss = oper("boss", "127.0.0.3");
    boss->send("SET FLOODCOUNT 999");
    ASSERT_TRUE(boss->wait_for_text("FLOODCOUNT", 5s));
    std::vector<std::unique_ptr<IrcClient>> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(client("crowd" + std::to_string(i), "127.0.0." + std::to_string(30 + i)));
    // 200 requests, five from each, each answered before the next.
    std::vector<DccPeer> idle;
    int refused = 0;
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        for (int request = 0; request < 5; ++request) {
            crowd[i]->send("PRIVMSG mon :.chat");
            const auto line = crowd[i]->wait_for(
                [](const std::string& l) {
                    return l.starts_with(":mon!") && (offer_in(l) || l.find(" dcc chat rejected") != std::string::npos);
                },
                10s);
            ASSERT_TRUE(line) << "client " << i << " request " << request << "\n"
                              << [&] {
                                     std::string seen;
                                     for (const auto& l : crowd[i]->seen()) seen += l + "\n";
                                     return seen;
                                 }();
            if (const auto offer = offer_in(*line)) {
                auto chat = take(*offer, crowd[i]->local_address());
                ASSERT_TRUE(chat);
                idle.push_back(std::move(*chat));
            } else {
                ++refused;
            }
        }
    }
    EXPECT_EQ(idle.size(), 20u);
    EXPECT_EQ(refused, 180);

    // An operator still gets his chat, and the server link serves on.
    const auto offer = ask_offer(*boss);
    ASSERT_TRUE(offer);
    auto chat = take(*offer, "127.0.0.3");
    ASSERT_TRUE(chat);
    EXPECT_TRUE(answers_as_trusted(*chat));
    EXPECT_TRUE(monitor_on_irc(*watcher_));

    // A minute later the idle chats are gone, each told why.
    for (auto& c : idle) {
        EXPECT_TRUE(c.wait_for_text("not registered within 60 seconds", 75s));
        EXPECT_EQ(c.next_line(5s), std::nullopt);
    }
    EXPECT_TRUE(answers_as_trusted(*chat));
}

TEST_F(ChatTrustEndToEnd, WeechatOpensChatsBothWays) {
    start("");
    TempDir home;
    WeechatClient weechat(home.path() / "weechat", server_->port(), "wee", "/oper monitor operpass");
    const std::string chat = WeechatClient::chat_buffer("mon");
    ASSERT_TRUE(weechat.wait_for_log(WeechatClient::server_buffer, "You are now an IRC operator", 20s))
        << weechat.log(WeechatClient::server_buffer);
    // The monitor offers, weechat takes the offer; until the monitor has
    // learned the O-lines it answers that it knows no such oper.
    bool greeted = false;
    for (int attempt = 0; attempt < 10 && !greeted; ++attempt) {
        weechat.type(WeechatClient::server_buffer, "/msg mon .chat");
        greeted = weechat.wait_for_log(chat, greeting, 3s);
    }
    ASSERT_TRUE(greeted) << weechat.log(WeechatClient::server_buffer);
    weechat.type(chat, ".uptime");
    EXPECT_TRUE(weechat.wait_for_log(chat, "*** noctua has been up for", 10s)) << weechat.log(chat);
    EXPECT_EQ(weechat.log(chat).find(registration_hint), std::string::npos);  // an operator's own chat
    weechat.type(chat, "/close");

    // weechat offers, the monitor connects.
    std::this_thread::sleep_for(500ms);
    weechat.type(WeechatClient::server_buffer, "/dcc chat mon");
    EXPECT_TRUE(weechat.wait_for_log(chat, greeting, 15s, 2)) << weechat.log(chat);
    weechat.type(chat, ".uptime");
    EXPECT_TRUE(weechat.wait_for_log(chat, "*** noctua has been up for", 10s, 2)) << weechat.log(chat);
    EXPECT_EQ(weechat.log(chat).find(registration_hint), std::string::npos);
}

TEST_F(ChatTrustEndToEnd, WeechatOnAVhostRegistersInTheChatItWasOffered) {
    // weechat's IRC connection leaves from 127.0.0.4, its DCC connections
    // from the default address: the chat is not surely the client's own.
    start("O:*@127.0.0.4:wee:" + monitor_test::make_hash("w33-pw", "weesalty") + ":K\n");
    TempDir home;
    WeechatClient weechat(home.path() / "weechat", server_->port(), "wee", "", "127.0.0.4");
    const std::string chat = WeechatClient::chat_buffer("mon");
    ASSERT_TRUE(weechat.wait_for_log(WeechatClient::server_buffer, "End of /MOTD", 20s))
        << weechat.log(WeechatClient::server_buffer);
    ASSERT_NE(weechat.log(WeechatClient::server_buffer).find("wee!~wee@127.0.0.4"), std::string::npos);
    // Before it would have been refused without a word: the offer waited for
    // 127.0.0.4 only.
    bool offered = false;
    for (int attempt = 0; attempt < 10 && !offered; ++attempt) {
        weechat.type(WeechatClient::server_buffer, "/msg mon .chat");
        offered = weechat.wait_for_log(chat, registration_hint, 3s);
    }
    ASSERT_TRUE(offered) << weechat.log(WeechatClient::server_buffer) << weechat.log(chat);
    weechat.type(chat, ".register w33-pw");
    EXPECT_TRUE(weechat.wait_for_log(chat, "You are now registered", 10s)) << weechat.log(chat);
    weechat.type(chat, ".umode");
    EXPECT_TRUE(weechat.wait_for_log(chat, "Your current flags are: OK", 10s, 2)) << weechat.log(chat);
    // The password went nowhere but the monitor's check.
    EXPECT_EQ(monitor_->file("logs/noctua.log").find("w33-pw"), std::string::npos);
}
