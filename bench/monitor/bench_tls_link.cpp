// The monitor's CPU under a connect storm, over a TLS server link and over
// a plain one: the real noctua against a throw-away ircd-hybrid with a TLS
// listener, and clients that connect, register and quit, each from its own
// loopback address (no clone or flood fires, so every notice costs the same
// in both runs). The monitor's CPU is read from /proc/<pid>/schedstat
// (nanoseconds) from just before the storm until it has gone idle after it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/irc_client.hpp"
#include "tests/support/ircd_harness.hpp"
#include "tests/support/noctua_runner.hpp"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

/// Nanoseconds the process has run on a CPU.
long long cpu_ns(pid_t pid) {
    std::ifstream f(fmt::format("/proc/{}/schedstat", pid));
    long long ns = 0;
    f >> ns;
    return ns;
}

/// Waits until the process has used no CPU for half a second (at most 30 s).
void wait_idle(pid_t pid) {
    long long last = cpu_ns(pid);
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(500ms);
        const long long now = cpu_ns(pid);
        if (now - last < 2'000'000) return;  // the one-second tick costs far less
        last = now;
    }
}

/// True once the server shows `nick` as an operator.
bool wait_opered(int port, const std::string& nick) {
    IrcClient watch(port, "127.0.0.2");
    watch.register_as("benchwatch", "bw");
    for (int i = 0; i < 60; ++i) {
        watch.send("WHOIS " + nick);
        if (auto l = watch.wait_for(
                [](const std::string& l) {
                    const auto w = irc_words(l);
                    return w.size() > 1 && (w[1] == "313" || w[1] == "318");
                },
                2s);
            l && irc_words(*l)[1] == "313")
            return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

/// `clients` clients connect and register, 200 at a time, then quit.
void storm(int port, int clients, int round) {
    for (int done = 0; done < clients;) {
        std::vector<std::unique_ptr<IrcClient>> open;
        for (int i = 0; i < 200 && done < clients; ++i, ++done) {
            const int n = round * clients + done;
            auto c = std::make_unique<IrcClient>(port, fmt::format("127.1.{}.{}", (n / 250) % 250, n % 250 + 1));
            c->register_as(fmt::format("s{}x{}", round, done), "storm");
            open.push_back(std::move(c));
        }
        for (auto& c : open) c->send("QUIT :storm");
    }
}

/// CPU nanoseconds of one monitor over one storm.
long long measure(bool tls, int clients, int round) {
    IrcdOptions options;
    options.tls = true;
    IrcdServer server(options);
    server.start();
    NoctuaSettings settings;
    settings.port = tls ? server.tls_port() : server.port();
    if (tls) settings.extra_lines = "T:on\nT:fingerprint:" + server.tls_files().fingerprint + "\n";
    NoctuaProcess monitor(NOCTUA_BIN, settings.config_text());
    monitor.start();
    if (!wait_opered(server.port(), settings.nick)) {
        fmt::print(stderr, "the monitor did not oper ({}): {}\n", tls ? "TLS" : "plain",
                   monitor.file("logs/error.log"));
        std::exit(1);
    }
    wait_idle(monitor.pid());
    const long long before = cpu_ns(monitor.pid());
    storm(server.port(), clients, round);
    wait_idle(monitor.pid());
    const long long used = cpu_ns(monitor.pid()) - before;
    if (!monitor.alive()) {
        fmt::print(stderr, "the monitor ended during the storm\n");
        std::exit(1);
    }
    monitor.stop();
    return used;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    long long best[2] = {-1, -1};
    for (int round = 0; round < rounds; ++round) {
        for (const bool tls : {false, true}) {
            const long long ns = measure(tls, clients, round);
            fmt::print("round {} {:5}: {:8.1f} ms CPU for {} clients ({:.2f} us per client)\n", round + 1,
                       tls ? "TLS" : "plain", ns / 1e6, clients, ns / 1e3 / clients);
            long long& b = best[tls ? 1 : 0];
            if (b < 0 || ns < b) b = ns;
        }
    }
    const double ratio = static_cast<double>(best[1]) / static_cast<double>(best[0]);
    fmt::print("fastest: plain {:.1f} ms, TLS {:.1f} ms; TLS / plain = {:.2f} (target at most 1.2)\n", best[0] / 1e6,
               best[1] / 1e6, ratio);
    return ratio <= 1.2 ? 0 : 1;
}
