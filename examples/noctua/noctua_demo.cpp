// Demonstration: a throw-away ircd-hybrid on loopback, the monitor connected
// to it as an operator, three clients that a web gateway presents from one
// host, and what the monitor did about them: its clone report in its
// channel and the K-line the server confirmed. Everything runs in temporary
// directories and is stopped by pid at the end.
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr const char* presented_host = "dialup7.example.net";
constexpr const char* presented_address = "10.7.7.7";

// A client that a web gateway on `gateway` presents as the demo's host.
std::unique_ptr<IrcClient> presented_client(int port, const std::string& gateway, const std::string& nick) {
    auto c = std::make_unique<IrcClient>(port, gateway);
    c->send(fmt::format("WEBIRC webircpass gateway {} {}", presented_host, presented_address));
    c->register_as(nick, "web");
    return c;
}

// The text after the last " :" of a line, or the whole line.
std::string trailing(const std::string& line) {
    const auto at = line.find(" :", 1);
    return at == std::string::npos ? line : line.substr(at + 2);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : NOCTUA_BIN;
    try {
        IrcdServer server;
        server.start();
        fmt::print("ircd-hybrid running on 127.0.0.1:{}\n", server.port());

        // An operator in the monitor's channel, watching what it says and
        // what the server reports.
        IrcClient watcher(server.port(), "127.0.0.2");
        watcher.register_as("watcher", "watch");
        watcher.oper_up("monitor", "operpass");
        watcher.send("JOIN #ops");

        NoctuaSettings settings;
        settings.port = server.port();
        settings.extra_lines = "C:#ops\nA:clone:kline ircwarn:Clones are prohibited\n";
        NoctuaProcess monitor(binary, settings.config_text());
        monitor.start();
        fmt::print("noctua started (pid {}), action for clones: kline ircwarn\n", monitor.pid());

        const auto joined = watcher.wait_for([](const std::string& l) { return l.rfind(":mon!", 0) == 0 && l.find(" JOIN ") != std::string::npos; }, 20s);
        if (!joined) throw std::runtime_error("the monitor never joined its channel");
        // It joins after its oper-up; give it a moment to read its TRACE.
        std::this_thread::sleep_for(2s);
        fmt::print("noctua is an operator on the server and has joined #ops\n");

        fmt::print("three clients connect through a web gateway as {} [{}]\n", presented_host, presented_address);
        std::vector<std::unique_ptr<IrcClient>> clients;
        for (const char* nick : {"visitor1", "visitor2", "visitor3"})
            clients.push_back(presented_client(server.port(), "127.0.1.9", nick));

        const auto report = watcher.wait_for(
            [](const std::string& l) { return l.find("PRIVMSG #ops") != std::string::npos && l.find("clones") != std::string::npos; },
            15s);
        fmt::print("noctua in #ops> {}\n", report ? trailing(*report) : "(no clone report seen)");
        const auto kline = watcher.wait_for_text("K-Line", 10s);
        fmt::print("server notice> {}\n", kline ? trailing(*kline) : "(no K-line seen)");
        int closed = 0;
        for (auto& c : clients)
            if (c->wait_for_text("ERROR :Closing Link", 5s)) ++closed;
        fmt::print("the server disconnected {} of the 3 clients\n", closed);

        const int status = monitor.stop();
        server.stop();
        fmt::print("noctua stopped (status {}), ircd-hybrid stopped\n", status);
        return report && kline ? 0 : 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "demo failed: {}\n", e.what());
        return 1;
    }
}
