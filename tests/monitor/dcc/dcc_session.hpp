// An oper's way into a monitor that runs on a real ircd-hybrid: wait until
// the monitor is on IRC, ask it for a chat with ".chat" and take the offer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/dcc_peer.hpp"
#include "tests/support/irc_client.hpp"

namespace dcc_session {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

inline const std::string greeting = "Connected.  Send '.help' for commands.";
/// The line that follows the greeting in a chat that must register.
inline const std::string registration_hint = "Send .register <password> to use this chat";

/// True once the monitor `nick` answers WHOIS.
inline bool monitor_on_irc(testing_support::IrcClient& c, const std::string& nick = "mon",
                           std::chrono::seconds limit = 15s) {
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
        c.send("WHOIS " + nick);
        auto reply = c.wait_for(
            [](const std::string& l) {
                const auto w = testing_support::irc_words(l);
                return w.size() > 1 && (w[1] == "311" || w[1] == "401");
            },
            2s);
        if (reply && testing_support::irc_words(*reply)[1] == "311") return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

/// Asks for a chat with ".chat" and returns the offered port (-1 when no
/// offer came); checks the offer's form.
inline int request_offer(testing_support::IrcClient& c) {
    // The monitor knows its opers once the server has made it one and it
    // has read the userlist; until then it says so.
    bool requested = false;
    for (const auto deadline = clock_type::now() + 15s; !requested && clock_type::now() < deadline;) {
        c.send("PRIVMSG mon :.chat");
        const auto reply = c.wait_for(
            [](const std::string& l) {
                return l.starts_with(":mon!") &&
                       (l.ends_with(" :Chat requested") || l.ends_with(" :You are not an operator"));
            },
            5s);
        requested = reply && reply->ends_with(" :Chat requested");
        if (!requested) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(requested);
    const auto offer = c.wait_for_text("DCC CHAT chat", 10s);
    if (!offer) return -1;
    std::smatch m;
    const std::regex form(":mon!\\S+ PRIVMSG \\S+ :\x01" "DCC CHAT chat (\\d+) (\\d+)\x01");
    if (!std::regex_search(*offer, m, form)) {
        ADD_FAILURE() << *offer;
        return -1;
    }
    EXPECT_EQ(m[1], "2130706433");
    return std::stoi(m[2]);
}

/// A chat reached by ".chat", from the oper's own address, greeted; fails
/// the test otherwise. A client that is no IRC operator must register in
/// it (`must_register`): the line that says so is read too.
inline std::optional<testing_support::DccPeer> open_chat(testing_support::IrcClient& c, bool must_register = true) {
    const int port = request_offer(c);
    if (port < 0) return std::nullopt;
    EXPECT_GE(port, 1025);
    EXPECT_LE(port, 3049);
    testing_support::DccPeer chat = testing_support::DccPeer::connect_to(port, c.local_address());
    if (!chat.wait_for_text(greeting, 10s)) {
        ADD_FAILURE() << "no greeting";
        return std::nullopt;
    }
    if (must_register && chat.next_line(5s) != registration_hint) {
        ADD_FAILURE() << "no registration hint";
        return std::nullopt;
    }
    return chat;
}

}  // namespace dcc_session
