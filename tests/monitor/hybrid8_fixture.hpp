// The monitor against the real ircd-hybrid 8, run inside the test process
// so that its tables, logs and chats can be read: a server of its own, one
// member of the monitor's channel, the monitor started from a written
// configuration, and bounded waits that turn the monitor's loop.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "monitor/config/config.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/startup.hpp"
#include "monitor/core/state.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"
#include "tests/support/process.hpp"

namespace monitor_test {

using namespace testing_support;
using namespace std::chrono_literals;

/// True when `line` is `command` from `nick` (any user@host).
inline bool is_from(const std::string& line, const std::string& nick, const std::string& command) {
    const auto w = irc_words(line);
    return w.size() > 1 && w[0].rfind(":" + nick + "!", 0) == 0 && w[1] == command;
}

class LiveHybrid8Test : public ::testing::Test {
protected:
    LiveHybrid8Test() : LiveHybrid8Test(default_options()) {}
    explicit LiveHybrid8Test(IrcdOptions options) : server_(std::move(options)) {}
    /// Nicks of 30 characters, and ::1 where the machine has it.
    static IrcdOptions default_options() {
        IrcdOptions o;
        o.max_nick_length = 30;
        o.ipv6 = ipv6_loopback_available();
        return o;
    }

    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "logs");
        std::filesystem::current_path(dir_.path());
        state() = monitor_state{};
        refresh_now();
        server_.start();
        // A member of the monitor's channel, there before the monitor.
        channel_ = std::make_unique<IrcClient>(server_.port(), "127.0.0.2");
        channel_->register_as("chanwatch", "cw");
        channel_->send("JOIN #ops");
        ASSERT_TRUE(channel_->wait_for_text(" 366 ", 5s));
    }
    void TearDown() override {
        chat_.reset();
        if (state().link.server) close_connection(*state().link.server);
        reap_closed_connections();
        init_user_tables();
        std::filesystem::current_path(old_cwd_);
        state() = monitor_state{};
    }

    /// Starts the monitor with `extra` configuration lines and runs it
    /// until it is an operator with its tables filled from the TRACE and
    /// its link timeout set from its own class.
    void start_monitor(const std::string& extra = "", const std::string& server_host = "127.0.0.1") {
        connect_monitor(extra, server_host);
        if (HasFatalFailure()) return;
        // One oper chat that hears every report category.
        chat_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_WARN | FLAG_KILLS | FLAG_SPY |
                                                                FLAG_LINKS | FLAG_WALLOPS);
        auto& link = state().link;
        ASSERT_TRUE(run_until([&] { return link.opered && !link.trace_in_progress && link.link_timeout > 0; }, 20s))
            << "opered " << link.opered << " trace " << link.trace_in_progress << " timeout "
            << link.link_timeout << "\n"
            << trace();
    }

    /// Writes the files, reads the configuration with `extra` lines and
    /// starts connecting, without waiting for anything.
    void connect_monitor(const std::string& extra, const std::string& server_host = "127.0.0.1") {
        NoctuaSettings settings;
        settings.port = server_.port();
        settings.server_host = server_host;
        settings.extra_lines = "C:#ops\n" + extra;
        std::ofstream("etc/noctua.cf") << settings.config_text();
        std::ofstream("etc/userlist.cf") << "";
        init_subsystems();
        read_config("etc/noctua.cf");
        state().debug = true;
        ASSERT_TRUE(open_debug_trace());
        state().link.own_host = "localhost";
        // The S: port: `extra` may name another one.
        ASSERT_TRUE(connect_to_server(state().config.server_host, std::atoi(state().config.server_port.c_str())));
    }

    /// Runs loop turns until `done` holds or the time is up.
    template <class F>
    bool run_until(F done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_once(50);
            if (done()) return true;
        }
        return false;
    }
    /// Runs the monitor until the oper chat has received a line containing
    /// `text`; returns that line.
    std::optional<std::string> chat_line(const std::string& text, std::chrono::milliseconds limit = 10s) {
        std::optional<std::string> found;
        run_until(
            [&] {
                chat_seen_ += chat_->received();
                std::istringstream in(chat_seen_);
                for (std::string l; std::getline(in, l);)
                    if (l.find(text) != std::string::npos) found = l;
                return found.has_value();
            },
            limit);
        return found;
    }
    /// Runs the monitor until the channel member sees the monitor say
    /// something containing `text` in the channel.
    std::optional<std::string> channel_line(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_once(50);
            if (auto l = channel_->wait_for(
                    [&](const std::string& l) {
                        return is_from(l, "mon", "PRIVMSG") && l.find(text) != std::string::npos;
                    },
                    20ms))
                return l;
        }
        return std::nullopt;
    }
    /// A registered client from `address`.
    std::unique_ptr<IrcClient> client(const std::string& nick, const std::string& user, const std::string& address,
                                      const std::string& password = "") {
        auto c = std::make_unique<IrcClient>(server_.port(), address);
        c->register_as(nick, user, password);
        return c;
    }
    std::string trace() const { return read_file(dir_.path() / "logs/noctua.log"); }
    /// A registered client that the web gateway on 127.0.0.4 presents as
    /// `host` and `address`.
    std::unique_ptr<IrcClient> presented(const std::string& nick, const std::string& user, const std::string& host,
                                         const std::string& address) {
        auto c = std::make_unique<IrcClient>(server_.port(), "127.0.0.4");
        c->send(fmt::format("WEBIRC webircpass gateway {} {}", host, address));
        c->register_as(nick, user);
        return c;
    }
    /// True while `c` is still connected: the server answers its PING.
    bool still_connected(IrcClient& c) {
        c.send("PING :alive");
        return c.wait_for_text("PONG", 3s).has_value();
    }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    IrcdServer server_;
    std::unique_ptr<IrcClient> channel_;
    std::unique_ptr<PeerConnection> chat_;
    std::string chat_seen_;
};

}  // namespace monitor_test
