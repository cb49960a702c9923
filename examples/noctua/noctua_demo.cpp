// Demonstration: a throw-away ircd-hybrid on loopback, the monitor connected
// to it for a few seconds, and what both sides saw. Everything runs in
// temporary directories and is stopped by pid at the end.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

void show_file(const NoctuaProcess& monitor, const std::string& name) {
    fmt::print("---- noctua {} ----\n{}", name, monitor.file(name));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : NOCTUA_BIN;
    try {
        IrcdServer server;
        server.start();
        fmt::print("ircd-hybrid running on 127.0.0.1:{} (directory {})\n", server.port(), server.dir().string());

        IrcClient watcher(server.port(), "127.0.0.2");
        watcher.register_as("watcher", "watch");
        watcher.oper_up("monitor", "operpass");
        watcher.send("MODE watcher :+c");

        NoctuaSettings settings;
        settings.port = server.port();
        NoctuaProcess monitor(binary, settings.config_text());
        monitor.start({"-d"});
        fmt::print("noctua started, pid {}, directory {}\n", monitor.pid(), monitor.dir().string());

        const auto connecting = watcher.wait_for_text("Client connecting: mon", 15s);
        fmt::print("server> {}\n", connecting.value_or("(no connect notice seen)"));
        watcher.send("WHOIS mon");
        if (auto whois = watcher.wait_for_text(" 311 ", 5s)) fmt::print("server> {}\n", *whois);
        watcher.send("TRACE mon");
        if (auto trace = watcher.wait_for_text(" mon[", 5s)) fmt::print("server> {}\n", *trace);

        std::this_thread::sleep_for(2s);
        fmt::print("stopping ircd-hybrid: noctua loses its link and schedules a reconnect\n");
        server.stop();
        std::this_thread::sleep_for(2s);

        show_file(monitor, "logs/noctua.log");
        show_file(monitor, "logs/error.log");
        const int status = monitor.stop();
        fmt::print("noctua stopped (status {}), ircd-hybrid stopped\n", status);
        return connecting ? 0 : 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "demo failed: {}\n", e.what());
        return 1;
    }
}
