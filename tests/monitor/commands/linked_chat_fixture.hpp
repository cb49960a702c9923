// Chats of a monitor that is linked to a pretend server: the command table,
// the real parser, client tables and notice analysis, the server link on a
// socket pair, and the help files of the source tree in the working
// directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/oper_commands.hpp"
#include "monitor/detect/init_detection.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/notices/server_notices.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

namespace monitor_test {

/// The help files as the repository holds them.
inline std::filesystem::path source_help_dir() { return std::filesystem::path(SOURCE_DIR) / "monitor/help"; }

class LinkedChatTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        detection() = detection_state{};
        clear_registries();
        init_user_tables();
        init_message_handlers();
        init_detection();
        init_oper_hooks();  // its numeric hook went with the registries
        server_ = std::make_unique<PeerConnection>(KIND_SERVER);
        server_->conn->read = parse_server_line;
        auto& s = state();
        s.link.server = server_->conn;
        s.link.server_name = "irc.test";
        s.link.own_nick = "mon";
        s.link.opered = true;
        s.server = server_kind{true, 8};
        s.config.channel = "#mon";
        s.config.userlist_path = "etc/userlist.cf";
        std::filesystem::copy(source_help_dir(), dir_.path() / "help");
    }
    void TearDown() override {
        init_user_tables();
        clear_registries();
        detection() = detection_state{};
        ChatTest::TearDown();
    }

    /// One raw line from the server, through the parser.
    void from_server(const std::string& line) { extract_line(*server_->conn, line + "\r\n"); }
    /// The lines sent to the server since the last call.
    std::vector<std::string> to_server() { return detect_test::lines_of(server_->received()); }

    std::unique_ptr<PeerConnection> server_;
};

}  // namespace monitor_test
