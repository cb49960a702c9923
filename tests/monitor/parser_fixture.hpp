// A monitor with its parser and client tables initialised, a socket pair
// standing in for the server link, and helpers to feed raw lines and read
// what the monitor answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "tests/monitor/monitor_fixture.hpp"

namespace monitor_test {

class ParserTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        clear_registries();
        reply_hooks() = parser_hooks{};
        init_user_tables();
        init_message_handlers();
        auto& c = state().config;
        c.nick = "mon";
        c.server_host = "irc.test";
        c.oper_nick = "monitor";
        c.oper_password = "operpass";
        state().link.own_nick = "mon";
        server_.emplace(KIND_SERVER);
        state().link.server = server_->conn;
    }
    void TearDown() override {
        init_user_tables();
        clear_registries();
        server_.reset();
        MonitorTest::TearDown();
    }

    /// Feeds raw lines (without line ends) to the parser.
    void feed(std::initializer_list<std::string> lines) {
        for (const auto& l : lines) parse_line(l);
    }
    /// The lines the monitor sent to the server since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> lines;
        const std::string text = server_->received();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::optional<PeerConnection> server_;
};

/// A filled scratch record, as the notice analysis makes them.
inline UserEntry client(std::string_view nick, std::string_view user, std::string_view host,
                        std::string_view ip = "", std::string_view class_name = "users",
                        std::string_view gecos = "") {
    UserEntry e{};
    e.nick.assign(nick);
    e.user.assign(user);
    e.host.assign(host);
    e.ip.assign(ip);
    e.class_name.assign(class_name);
    e.gecos.assign(gecos);
    return e;
}

}  // namespace monitor_test
