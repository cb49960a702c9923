// A throw-away ircd-hybrid for tests and demos: its own directory and
// configuration, 127.0.0.1 (and on request ::1) on a free port, a private resolver that answers
// at once, stopped by its pid when the object goes (also when a test fails).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

/// A server this one links with on loopback: a connect block for it (and
/// it needs one for this server), with the same password both ways.
struct IrcdLink {
    std::string name;
    int port = 0;
    std::string password = "linkpass";
};

struct IrcdOptions {
    std::string server_name = "irc.test";
    std::string sid = "0TS";
    std::string network_name = "TestNet";
    int max_nick_length = 9;
    /// Operator block "monitor" with this password admits the monitor.
    std::string oper_name = "monitor";
    std::string oper_password = "operpass";
    /// Appended to the generated configuration (extra blocks for a test).
    std::string extra_config;
    /// Host names the private resolver knows (address -> name), for PTR and A.
    std::map<std::string, std::string> hosts;
    /// 0: pick a free port.
    int port = 0;
    /// Servers this one may link with (an oper's CONNECT starts the link).
    std::vector<IrcdLink> links;
    /// Also listen on [::1] at the same port, admit the monitor and the
    /// operator from ::1 as from 127.0.0.1, and admit clients presented
    /// (WEBIRC) from 2001:db8::/32.
    bool ipv6 = false;
};

class IrcdServer {
public:
    explicit IrcdServer(IrcdOptions options = {});
    ~IrcdServer();
    IrcdServer(const IrcdServer&) = delete;
    IrcdServer& operator=(const IrcdServer&) = delete;

    /// Starts the server and waits until it accepts connections; throws
    /// std::runtime_error when it does not within `timeout`.
    void start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Stops it by its pid: SIGTERM, then SIGKILL after `grace`. Safe to
    /// call when not running.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    bool running() const { return launcher_ > 0; }

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    const IrcdOptions& options() const { return options_; }
    /// The server's own log (ircd.log in its directory), for failure messages.
    std::string log_text() const;

private:
    void write_files() const;

    IrcdOptions options_;
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t launcher_ = -1;  // our child; it runs the resolver and waits for the server
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
int free_local_port();

/// True once something accepts TCP connections on 127.0.0.1:port.
bool port_accepts(int port);

/// True when the machine has the IPv6 loopback address ::1 up.
bool ipv6_loopback_available();

}  // namespace testing_support
