// Chats for the command tests: a connection whose socket is one end of a
// socket pair, fed lines the way the loop feeds them, with the command
// table of the monitor registered.
#pragma once

#include <crypt.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/commands/command_dispatch.hpp"
#include "tests/monitor/monitor_fixture.hpp"

namespace monitor_test {

/// An established DCC chat of the given identity.
struct Chat {
    PeerConnection peer;

    Chat(const std::string& nick, user_flags flags, const std::string& user = "~u",
         const std::string& host = "127.0.0.2", const std::string& name = "")
        : peer(KIND_CHAT, flags) {
        peer.conn->nick = nick;
        peer.conn->user = user;
        peer.conn->host = host;
        peer.conn->registration_name = name;
        peer.conn->read = dcc_chat_line;
    }
    connection& conn() { return *peer.conn; }
    /// Types one line into the chat.
    void type(const std::string& line) { extract_line(*peer.conn, line + "\n"); }
    /// The lines received since the last call, without their line feeds.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(peer.received());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

/// A crypt(3) hash of `password` (SHA-256, few rounds to keep tests quick).
inline std::string make_hash(const std::string& password, const std::string& salt = "abcdefgh") {
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), ("$5$rounds=1000$" + salt + "$").c_str(), data.get());
    if (!h || h[0] == '*') throw std::runtime_error("crypt_r failed");
    return h;
}

class ChatTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        clear_command_table();
        init_command_table();
    }
    void TearDown() override {
        clear_command_table();
        MonitorTest::TearDown();
    }
};

}  // namespace monitor_test
