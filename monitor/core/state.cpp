// The one instance of the monitor's state, and where its paths come from.
#include "monitor/core/state.hpp"

#include <cstdlib>

#ifndef NOCTUA_DPATH
#define NOCTUA_DPATH "/usr/local/ircd/noctua"
#endif

namespace {
monitor_state instance;
}

monitor_state& state() { return instance; }

std::time_t refresh_now() {
    auto& s = state();
    s.now = s.clock ? s.clock() : std::time(nullptr);
    return s.now;
}

std::string install_dir() {
    // Lets tests and demos run several monitors side by side, each in its
    // own directory; an installed monitor leaves it unset.
    if (const char* dir = std::getenv("NOCTUA_DPATH"); dir && *dir) return dir;
    return NOCTUA_DPATH;
}

std::string restart_path() { return install_dir() + "/bin/noctua"; }
