// A monitor linked to a pretend server for the detection tests: the real
// parser, client tables, notice analysis and actions, with the server link
// and one DCC chat per oper audience on socket pairs, a controlled clock and
// logs in a directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/detect/clones.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/detect/init_detection.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/core/log.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "tests/monitor/monitor_fixture.hpp"

namespace detect_test {

using monitor_test::PeerConnection;

/// The lines of a received text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class DetectTest : public monitor_test::MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        detection() = detection_state{};
        clear_registries();
        init_user_tables();
        init_clone_checks();
        init_message_handlers();
        init_detection();
        server_ = std::make_unique<PeerConnection>(KIND_SERVER);
        server_->conn->read = parse_server_line;
        state().link.server = server_->conn;
        state().link.server_name = "irc.test";
        state().link.own_nick = "mon";
        state().link.opered = true;
        state().server = server_kind{true, 7};
        state().config.channel = "#mon";
        warn_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_WARN);
        kills_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_KILLS);
        spy_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_SPY);
        links_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_LINKS);
        plain_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER);
    }
    void TearDown() override {
        init_user_tables();
        clear_registries();
        detection() = detection_state{};
        MonitorTest::TearDown();
    }

    /// One raw line from the server, through the line assembly and the parser.
    void from_server(const std::string& line) { extract_line(*server_->conn, line + "\r\n"); }

    /// A server notice with the usual prefix.
    void notice(const std::string& text) { from_server(":irc.test NOTICE mon :*** Notice -- " + text); }

    /// A "Client connecting" notice of the hybrid 7 shape.
    void connect(const std::string& nick, const std::string& user, const std::string& host,
                 const std::string& ip, const std::string& cls = "users",
                 const std::string& gecos = "real name") {
        notice("Client connecting: " + nick + " (" + user + "@" + host + ") [" + ip + "] {" + cls + "} [" +
               gecos + "]");
    }

    /// A client in the tables as a TRACE line would put it there.
    static void add_client(const std::string& nick, const std::string& user, const std::string& host,
                           const std::string& ip, bool irc_oper = false) {
        UserEntry record{};
        record.nick.assign(nick);
        record.user.assign(user);
        record.host.assign(host);
        record.ip.assign(ip);
        record.class_name.assign("users");
        record.irc_oper = irc_oper;
        add_user(record, true);
    }

    /// Lines sent to the server, to each audience, and so far.
    std::vector<std::string> to_server() { return lines_of(server_->received()); }
    std::vector<std::string> to_warn() { return lines_of(warn_->received()); }
    std::vector<std::string> to_kills() { return lines_of(kills_->received()); }
    std::vector<std::string> to_spy() { return lines_of(spy_->received()); }
    std::vector<std::string> to_links() { return lines_of(links_->received()); }
    std::vector<std::string> to_plain() { return lines_of(plain_->received()); }

    /// Drops everything received so far by every peer.
    void drain() {
        for (auto* p : {server_.get(), warn_.get(), kills_.get(), spy_.get(), links_.get(), plain_.get()})
            p->received();
    }

    /// The text of the main log of today, the warnings log, the error log.
    std::string main_log() const { return file(main_log_name(state().now)); }
    std::string warnings_log() const { return file(WARNING_LOG); }

    /// Moves the clock to `seconds` after the test's start.
    void at(std::time_t seconds) { set_time(start_ + seconds); }

    /// The number of clients in the tables.
    std::size_t clients() const { return user_tables().record_count; }

    /// The client with this nick, or null.
    const UserEntry* client(const std::string& nick) const {
        const UserEntry* found = nullptr;
        for (const UserLink* head : table(HOST_TABLE).buckets)
            for (const UserLink* l = head; l; l = l->next)
                if (l->user->nick.view() == nick) found = l->user;
        return found;
    }

    std::time_t start_ = monitor_test::local_time(2024, 3, 14, 12, 0);
    std::unique_ptr<PeerConnection> server_, warn_, kills_, spy_, links_, plain_;
};

}  // namespace detect_test
