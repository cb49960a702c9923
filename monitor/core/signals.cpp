// Signal handlers record; the loop acts.
#include "monitor/core/signals.hpp"

#include <csignal>

#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/config/userlist.hpp"

namespace {

// Counters written only by the handler; the loop remembers how many it has
// acted on, so two quick SIGUSR1 still toggle twice.
volatile std::sig_atomic_t sighup_received = 0;
volatile std::sig_atomic_t sigusr1_received = 0;
std::sig_atomic_t sighup_handled = 0;
std::sig_atomic_t sigusr1_handled = 0;

void record(int signal) {
    if (signal == SIGHUP) sighup_received = sighup_received + 1;
    if (signal == SIGUSR1) sigusr1_received = sigusr1_received + 1;
}

}  // namespace

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = record;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTRAP, SIG_IGN);
}

void process_signals() {
    while (sigusr1_handled != sigusr1_received) {
        sigusr1_handled = sigusr1_handled + 1;
        toggle_debug();
    }
    if (sighup_handled != sighup_received) {
        sighup_handled = sighup_received;
        send_to_opers(nullptr, ALL_OPERS, "*** Caught SIGHUP ***");
        reload_userlist();
    }
}
