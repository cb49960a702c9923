// The monitor's CPU under a connect storm, over a TLS server link and over
// a plain one: the real noctua against a throw-away ircd-hybrid with a TLS
// listener, and clients that connect, register and quit, each from its own
// loopback address (no clone or flood fires, so every notice costs the same
// in both runs). The monitor's CPU is read from /proc/<pid>/schedstat
// (nanoseconds) from just before the storm until it has gone idle after it.
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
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

/// User and system CPU of the process in clock ticks.
std::pair<long, long> cpu_ticks(pid_t pid) {
    std::ifstream f(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return {user, system};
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

/// `clients` clients connect and register, 200 at a time, then quit. With
/// `held`, the monitor is stopped while each thousand of them come and go
/// and then drains their notices at once (its reads then fill up, as when a
/// storm outruns it); otherwise it takes them as they come.
void storm(int port, int clients, int round, pid_t monitor, bool held) {
    for (int done = 0; done < clients;) {
        if (held && done % 1000 == 0) {
            if (done > 0) {
                kill(monitor, SIGCONT);
                wait_idle(monitor);
            }
            kill(monitor, SIGSTOP);
        }
        std::vector<std::unique_ptr<IrcClient>> open;
        for (int i = 0; i < 200 && done < clients; ++i, ++done) {
            const int n = round * clients + done;
            auto c = std::make_unique<IrcClient>(port, fmt::format("127.1.{}.{}", (n / 250) % 250, n % 250 + 1));
            c->register_as(fmt::format("s{}x{}", round, done), "storm");
            open.push_back(std::move(c));
        }
        for (auto& c : open) c->send("QUIT :storm");
    }
    if (held) kill(monitor, SIGCONT);
}

struct usage {
    long long ns = 0;           // on a CPU
    double user_ms = 0, system_ms = 0;
};

/// The CPU of one monitor over one storm.
usage measure(bool tls, int clients, int round, bool held) {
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
    const auto [user0, system0] = cpu_ticks(monitor.pid());
    storm(server.port(), clients, round, monitor.pid(), held);
    wait_idle(monitor.pid());
    const auto [user1, system1] = cpu_ticks(monitor.pid());
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const usage used{cpu_ns(monitor.pid()) - before, static_cast<double>(user1 - user0) * tick_ms,
                     static_cast<double>(system1 - system0) * tick_ms};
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
    const bool held = argc > 3 && std::string(argv[3]) == "held";
    fmt::print("{} storm: {}\n", held ? "held" : "live",
               held ? "the monitor stopped while each 1000 clients come and go, then draining"
                    : "the monitor reading the notices as they come");
    long long best[2] = {-1, -1};
    for (int round = 0; round < rounds; ++round) {
        for (const bool tls : {false, true}) {
            const usage u = measure(tls, clients, round, held);
            const long long ns = u.ns;
            fmt::print("round {} {:5}: {:8.1f} ms CPU for {} clients ({:.2f} us per client; user {:.0f} ms, "
                       "system {:.0f} ms)\n",
                       round + 1, tls ? "TLS" : "plain", ns / 1e6, clients, ns / 1e3 / clients, u.user_ms,
                       u.system_ms);
            long long& b = best[tls ? 1 : 0];
            if (b < 0 || ns < b) b = ns;
        }
    }
    const double ratio = static_cast<double>(best[1]) / static_cast<double>(best[0]);
    fmt::print("fastest: plain {:.1f} ms, TLS {:.1f} ms; TLS / plain = {:.2f} (target at most 1.2)\n", best[0] / 1e6,
               best[1] / 1e6, ratio);
    return ratio <= 1.2 ? 0 : 1;
}
