// Start-up of the monitor, in its fixed order.
#include "monitor/core/startup.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "monitor/commands/command_dispatch.hpp"
#include "monitor/commands/server_answers.hpp"
#include "monitor/config/config_check.hpp"
#include "monitor/dcc/oper_check.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/init_detection.hpp"
#include "monitor/detect/services_reports.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/main_loop.hpp"
#include "monitor/core/memory.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/signals.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/tls_session.hpp"

namespace {

/// Prints the usage lines, the first naming the program as invoked.
void print_usage(const char* program) {
    fmt::print("{} [-h|-v] [-d] [-n] [-t] [-f conffile]\n", program);
    fmt::print("-h help\n-v version\n-d debug\n-n nofork\n-t test the configuration and exit\n"
               "-f specify conf file\n");
}

/// Writes the process id to the pid file; ends the process when it cannot.
void write_pid_file() {
    const std::string& configured = state().config.pid_file;
    const std::string path = configured.empty() ? DEFAULT_PID_FILE : configured;
    unique_file f(std::fopen(path.c_str(), "w"));
    if (!f) {
        if (configured.empty()) fmt::print(stderr, "Cannot write noctua.pid\n");
        else fmt::print(stderr, "Cannot write {} as given in noctua.cf file\n", path);
        end_process(1);
    }
    fmt::print(f.get(), "{}\n", static_cast<long>(getpid()));
}

/// The host name offered in DCC: V: when set, else the system's name.
std::string own_host_name() {
    const std::string& vhost = state().config.virtual_host;
    if (!vhost.empty()) return vhost.substr(0, OWN_HOST_LEN);
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return std::string(name).substr(0, OWN_HOST_LEN - 1);  // the system's name keeps one less
}

}  // namespace

void init_subsystems() {
    init_connections();
    init_user_tables();
    init_command_table();
    init_clone_checks();
    // Then: vmulti, vbots, vlist; seedrand.
    init_message_handlers();
    init_oper_checks();
    init_detection();
    init_services_reports();
    init_server_answers();
}

int noctua_main(int argc, char** argv) {
    auto& s = state();
    install_new_handler();
    clear_user_lists();
    init_events();
    s.config_path.reset();
    refresh_now();

    // Options first, so that -h and -v answer on a machine where the
    // installation directory does not exist yet; a relative -f path is
    // still read from inside that directory.
    int option;
    bool check_only = false;
    while ((option = getopt(argc, argv, "dvhntf:")) != -1) {
        switch (option) {
        case 'd': s.debug = true; break;
        case 'v':
            fmt::print("noctua-hybrid version {}({})\n", NOCTUA_VERSION, NOCTUA_SERIAL);
            return 0;
        case 'h': print_usage(argv[0]); return 0;
        case 'n': break;  // the monitor always stays in the foreground
        case 't': check_only = true; break;
        case 'f': s.config_path = optarg; break;
        default: break;   // getopt has printed its own diagnostic
        }
    }
    if (chdir(install_dir().c_str()) != 0) {
        fmt::print("Unable to chdir to {}: {}\nFatal Error, exiting\n", install_dir(), std::strerror(errno));
        return 1;
    }

    init_subsystems();
    // After the action table exists, so that A: lines are checked too.
    if (check_only) return check_configuration(s.config_path.value_or(DEFAULT_CONFIG_PATH));
    read_config(s.config_path.value_or(DEFAULT_CONFIG_PATH));
    if (s.config.tls.on) {
        // A client certificate that does not load would fail every
        // connection attempt: say so now, before anything is started.
        if (const std::string error = tls_check_client_files(s.config.tls); !error.empty()) {
            fmt::print(stderr, "{}\n", error);
            return 1;
        }
    }
    srandom(static_cast<unsigned>(s.now));
    install_signal_handlers();
    write_pid_file();
    if (s.debug && !open_debug_trace()) {
        fmt::print(stderr, "Cannot create {}\n", DEBUG_TRACE);
        return 1;
    }

    s.connect_time = refresh_now();
    s.link = link_state{};
    s.connections.count = 0;
    s.connections.maximum = CONNECTION_MAXIMUM;
    if (!connect_to_server(s.config.server_host, std::atoi(s.config.server_port.c_str()))) {
        log_message(LOG_ERROR, "Could not connect to server at startup");
        return 1;
    }
    s.link.own_host = own_host_name();
    main_loop();
}
