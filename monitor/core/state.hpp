// The monitor's process-wide state, gathered in one place: the current time,
// the configuration, the server link, the connection list, the event table,
// the oper and exemption lists, the debug trace and the hooks through which
// later subsystems plug in. The other process-wide objects each belong to
// their subsystem, one accessor each: the chat command table (`commands()`,
// commands/command_dispatch), the server message registries (`registries()`,
// irc/msg_handlers) and reply hooks (`reply_hooks()`, irc/server_replies),
// the client tables (`user_tables()`, clients/user_tables), the detection
// state (`detection()`, detect/detect_state) and the signal flags
// (core/signals.cpp).
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/config/config.hpp"
#include "monitor/core/connection.hpp"
#include "monitor/core/events.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/commands/registration_locks.hpp"
#include "monitor/dcc/oper_check.hpp"

/// Identity strings, shown by -v and in the CTCP VERSION reply.
inline constexpr std::string_view NOCTUA_VERSION = "noctua-hybrid-v3.1.1-pre";
inline constexpr std::string_view NOCTUA_SERIAL = "20021229_0";

/// The state of the server link.
struct link_state {
    std::string own_nick;        // OWN_NICK_LEN; the N: nick or the alternate tried or held
    std::string channel_joined;  // CHANNEL_LEN
    std::string own_host;        // OWN_HOST_LEN; V: or the system host name
    std::string server_name;     // SERVER_NAME_LEN; from the welcome
    std::string own_class;       // CLIENT_CLASS_LEN; from the trace analysis
    bool opered = false;
    int link_timeout = 0;        // seconds; 0 until a Y-line reply sets it
    bool trace_in_progress = false;
    bool ping_outstanding = false;
    connection* server = nullptr;  // the server link, or none
    /// The server host's other addresses, tried in turn while connecting,
    /// and the port they are tried at.
    std::vector<std::string> untried_addresses;
    int connecting_port = 0;
    bool welcomed = false;       // the server's 001 arrived on this link
    int nick_tries = 0;          // NICKs sent in this registration
    int nick_give_ups = 0;       // registrations in a row that ran out of nicks
    int reconnect_delay = 30;    // seconds from a lost link to the next attempt
    bool monitor_list = false;   // the server offers MONITOR (005)
    bool watching = false;       // the N: nick is on the server's MONITOR list
};

/// What the server said it is (numeric 004).
struct server_kind {
    bool hybrid = false;  // hybrid or ratbox
    int version = 0;      // 5, 6, 7 or 8 (8 and later) when known
};

/// Closes a C stream when its owner goes.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

/// Line callback of the registered server link.
using line_handler = void (*)(connection&);
/// Adds the flags of an oper entry from its flag letters (and preferences).
using prefs_loader = void (*)(oper_entry& entry, std::string_view letters);
/// Runs after a userlist reload (empties the connect-failure list).
using reload_hook = void (*)();
/// Ends the process in place of the system (tests and fuzz targets only;
/// it must not return, e.g. it throws).
using process_end_hook = void (*)(int status, exit_mode mode);

struct monitor_state {
    std::time_t now = 0;           // refreshed at the top of every loop turn
    std::time_t (*clock)() = nullptr;  // source of "now"; null: the system clock
    std::time_t connect_time = 0;  // before the first connection attempt
    std::time_t opered_time = 0;   // when the server confirmed operator status
    std::optional<std::string> config_path;  // -f; none: "etc/noctua.cf"
    bool debug = false;
    unique_file trace;             // "logs/noctua.log" while debug is on

    monitor_config config;
    link_state link;
    server_kind server;
    connection_list connections;
    event_table events;
    user_lists users;
    action_access actions;
    registration_guard registrations;     // failed `register` passwords by identity
    std::vector<oper_check> oper_checks;  // chats waiting for the server to say who is an operator

    /// Lines of the registered server link go here; the IRC parser installs
    /// itself. The default ignores them.
    line_handler server_line_handler = nullptr;
    prefs_loader load_prefs = nullptr;       // null: privilege letters only
    reload_hook userlist_reloaded = nullptr;
    process_end_hook process_ender = nullptr;  // null: the process really ends
};

/// The one state of the process.
monitor_state& state();

/// Sets the current time from the clock and returns it.
std::time_t refresh_now();

/// The installation directory: NOCTUA_DPATH from the environment when set,
/// else the one fixed at build time.
std::string install_dir();

/// The program that the `restart` command executes: "<DPATH>/bin/noctua".
std::string restart_path();
