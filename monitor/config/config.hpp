// The configuration file: who the monitor is on IRC, which server it uses,
// how it becomes an operator, and the settings of the detection actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/output_queue.hpp"
#include "monitor/irc/address.hpp"

/// The T: lines: TLS on the server link.
struct tls_settings {
    bool on = false;          // T:on
    std::string fingerprint;  // T:fingerprint: the server certificate's SHA-256, 64 lower-case hex
                              // digits; empty: the system's CAs and the S: host decide
    std::string certificate;  // T:certificate: the client certificate (PEM)
    std::string key;          // T:key: its private key (PEM); empty: in the certificate file
};

/// The ports a DCC chat may use, in offers the monitor accepts and in the
/// D: range of its own.
inline constexpr int DCC_PORT_LOWEST = 1024;
inline constexpr int DCC_PORT_HIGHEST = 65535;

/// The settings of the configuration file: the nick keeps OWN_NICK_LEN
/// characters, the channel CHANNEL_LEN, every other text CONFIG_SETTING_LEN.
struct monitor_config {
    std::string nick;             // N:
    std::string user_name;        // U:
    std::string ircname;          // I:
    std::string server_host;      // S: host
    std::string server_port;      // S: port
    std::string server_password;  // S: password, optional
    std::string oper_nick;        // O:
    std::string oper_password;    // O:
    std::string channel;          // C:
    std::string channel_key;      // C: key
    std::string virtual_host;     // V:
    std::string pid_file;         // F: empty means "etc/noctua.pid"
    std::string userlist_path = "etc/userlist.cf";  // L:
    std::string last_log_flag;    // E: non-empty records the main log's name
    std::string stats_p_message;  // M:
    std::string services_server;   // R: the services server's name; empty: no reports accepted
    std::string services_address;  // R: where the services queries go; empty: none sent
    int ipv6_prefix = IPV6_PREFIX_DEFAULT;  // P: IPv6 clients are grouped by this prefix (48 to 64)
    tls_settings tls;                       // T:
    output_pace server_pace;      // Q: lines and seconds; unpaced by default
    int dcc_first_port = 0;  // D: the ports chat offers listen on; 0: the default range
    int dcc_last_port = 0;
};

inline constexpr const char* DEFAULT_CONFIG_PATH = "etc/noctua.cf";
inline constexpr const char* DEFAULT_PID_FILE = "etc/noctua.pid";
inline constexpr const char* DEFAULT_USERLIST = "etc/userlist.cf";

/// The detection action settings that A: lines read and `save` writes.
struct action_setting {
    std::string name;
    std::int32_t method = 0;  // bit set of the method keywords
    std::int32_t ktime = 0;   // temporary k-line minutes
    std::string reason;
};

/// Slots of the action table; an action's index is also its exemption bit.
inline constexpr int ACTION_SLOTS = 16;

/// How the configuration reaches the action table, which the detection
/// subsystem installs at start-up. Unset hooks make the table look empty:
/// A: lines are then ignored and E: lines exempt from everything.
struct action_access {
    /// Index of the action named `name` (ASCII case-insensitive), or -1.
    int (*find)(std::string_view name) = nullptr;
    /// Copies the action at `index` into `out`; false when the slot is free.
    bool (*get)(int index, action_setting& out) = nullptr;
    /// Stores method, ktime and reason into the action at `index`.
    void (*set)(int index, const action_setting& setting) = nullptr;
};

/// Method bits and their keywords.
inline constexpr std::int32_t METHOD_DCCWARN = 1;
inline constexpr std::int32_t METHOD_IRCWARN = 2;
inline constexpr std::int32_t METHOD_TKLINE = 4;
inline constexpr std::int32_t METHOD_KLINE = 8;
inline constexpr std::int32_t METHOD_DLINE = 16;

/// The bit of a method keyword (case-insensitive), 0 for any other word.
std::int32_t method_bit(std::string_view keyword);

/// The keywords of a method set in the order ircwarn, dccwarn, dline,
/// kline, tkline, each followed by one space.
std::string method_words(std::int32_t method);

/// A problem of a settings file: the line it is on (0: the file as a whole)
/// and what is wrong. One that `stops_start` ends the start-up; the others
/// leave the line ignored or cut, as the monitor always did, and only
/// `noctua -t` shows them.
struct settings_problem {
    int line = 0;
    std::string text;
    bool stops_start = false;
};

/// What reading a configuration file found.
struct config_scan {
    bool opened = false;
    std::vector<settings_problem> problems;  // in line order, the missing items last
    int server_line = 0;                     // the S: line in force, 0 when none
    int tls_line = 0;                        // the last T: line, 0 when none
};

/// Parses the configuration file at `path` into `config` (reset first),
/// applies its A: lines to the action table and collects every problem.
config_scan scan_config_file(const std::string& path, monitor_config& config);

/// Parses the configuration file at `path` into `config` (reset first) and
/// applies its A: lines to the action table. Returns false, with the
/// messages to print in `problems`, when the file is missing, a mandatory
/// item is absent or a T: line is unusable.
bool parse_config_file(const std::string& path, monitor_config& config, std::string& problems);

/// Reads the configuration file into the process state; on failure prints
/// the messages on standard error and ends the process with status 1.
void read_config(const std::string& path);

/// Rewrites the configuration file the monitor was started with (-f, else
/// "etc/noctua.cf") with the current action settings (atomically, mode
/// 0600); problems go to the opers.
void save_config();
