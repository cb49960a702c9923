// The monitor's CPU under a connect storm, over a TLS server link and over
// a plain one: the real noctua against a throw-away ircd-hybrid with a TLS
// listener, and clients that connect, register and quit, each from its own
// loopback address (no clone or flood fires, so every notice costs the same
// in both runs). The monitor's CPU is read from /proc/<pid>/schedstat
// (nanoseconds) from just before the storm until it has gone idle after it,
// with the times it went to sleep waiting for the server (its wake-ups).
// SIGINT or SIGTERM ends the run and stops the server and the monitor.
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

volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

/// Leaves the run early; the server and the monitor are stopped by their
/// owners as the stack unwinds.
struct run_ended {
    std::string why;
};

void stop_if_interrupted() {
    if (interrupted) throw run_ended{"interrupted"};
}

/// Continues a stopped monitor however the storm ends.
struct continued_on_exit {
    pid_t pid;
    ~continued_on_exit() { kill(pid, SIGCONT); }
};

/// Nanoseconds the process has run on a CPU.
long long cpu_ns(pid_t pid) {
    std::ifstream f(fmt::format("/proc/{}/schedstat", pid));
    long long ns = 0;
    f >> ns;
    return ns;
}

/// How many times the process has gone to sleep of its own accord.
long long sleeps(pid_t pid) {
    std::ifstream f(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(f, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
    return 0;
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
        stop_if_interrupted();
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
        stop_if_interrupted();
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
    const continued_on_exit continued{monitor};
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
            stop_if_interrupted();
            const int n = round * clients + done;
            auto c = std::make_unique<IrcClient>(port, fmt::format("127.1.{}.{}", (n / 250) % 250, n % 250 + 1));
            c->register_as(fmt::format("s{}x{}", round, done), "storm");
            open.push_back(std::move(c));
        }
        for (auto& c : open) c->send("QUIT :storm");
    }
}

struct usage {
    long long ns = 0;           // on a CPU
    double user_ms = 0, system_ms = 0;
    long long wakeups = 0;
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
    if (!wait_opered(server.port(), settings.nick))
        throw run_ended{fmt::format("the monitor did not oper ({}): {}", tls ? "TLS" : "plain",
                                    monitor.file("logs/error.log"))};
    wait_idle(monitor.pid());
    const long long before = cpu_ns(monitor.pid());
    const long long slept = sleeps(monitor.pid());
    const auto [user0, system0] = cpu_ticks(monitor.pid());
    storm(server.port(), clients, round, monitor.pid(), held);
    wait_idle(monitor.pid());
    const auto [user1, system1] = cpu_ticks(monitor.pid());
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const usage used{cpu_ns(monitor.pid()) - before, static_cast<double>(user1 - user0) * tick_ms,
                     static_cast<double>(system1 - system0) * tick_ms, sleeps(monitor.pid()) - slept};
    if (!monitor.alive()) throw run_ended{"the monitor ended during the storm"};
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
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    long long best[2] = {-1, -1};
    try {
        for (int round = 0; round < rounds; ++round) {
            for (const bool tls : {false, true}) {
                const usage u = measure(tls, clients, round, held);
                const long long ns = u.ns;
                fmt::print("round {} {:5}: {:8.1f} ms CPU for {} clients ({:.2f} us per client; user {:.0f} ms, "
                           "system {:.0f} ms; {} wake-ups)\n",
                           round + 1, tls ? "TLS" : "plain", ns / 1e6, clients, ns / 1e3 / clients, u.user_ms,
                           u.system_ms, u.wakeups);
                long long& b = best[tls ? 1 : 0];
                if (b < 0 || ns < b) b = ns;
            }
        }
    } catch (const run_ended& e) {
        fmt::print(stderr, "{}\n", e.why);
        return 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
    const double ratio = static_cast<double>(best[1]) / static_cast<double>(best[0]);
    fmt::print("fastest: plain {:.1f} ms, TLS {:.1f} ms; TLS / plain = {:.2f} (target at most 1.2)\n", best[0] / 1e6,
               best[1] / 1e6, ratio);
    return ratio <= 1.2 ? 0 : 1;
}
