// Start-up of the monitor, in its fixed order.
#include "monitor/startup.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "monitor/state.hpp"

namespace {

/// Prints the usage lines, the first naming the program as invoked.
void print_usage(const char* program) {
    fmt::print("{} [-h|-v] [-d] [-n] [-f conffile]\n", program);
    fmt::print("-h help\n-v version\n-d debug\n-n nofork\n-f specify conf file\n");
}

}  // namespace

void init_subsystems() { init_connections(); }

int noctua_main(int argc, char** argv) {
    auto& s = state();
    int option;
    while ((option = getopt(argc, argv, "dvhnf:")) != -1) {
        switch (option) {
        case 'd': s.debug = true; break;
        case 'v':
            fmt::print("noctua-hybrid version {}({})\n", NOCTUA_VERSION, NOCTUA_SERIAL);
            return 0;
        case 'h': print_usage(argv[0]); return 0;
        case 'n': break;  // the monitor always stays in the foreground
        case 'f': s.config_path = optarg; break;
        default: break;   // getopt has printed its own diagnostic
        }
    }
    return 1;
}
