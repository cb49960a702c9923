// Runs the monitor in a test: its own installation directory (etc/ with
// the configuration and userlist, logs/, help/), started and stopped by pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

/// The configuration lines for a monitor on server_host:port.
struct NoctuaSettings {
    int port = 0;
    std::string server_host = "127.0.0.1";  // an IPv6 address is written in brackets
    std::string nick = "mon";
    std::string user = "mon";
    std::string ircname = "monitor gecos";
    std::string server_password = "monitorpass";  // empty: no PASS
    std::string oper_name = "monitor";
    std::string oper_password = "operpass";
    std::string extra_lines;  // more configuration lines, each ending in "\n"
    /// The configuration file text these settings give.
    std::string config_text() const;
};

class NoctuaProcess {
public:
    /// Prepares the directory for the program `binary`; `config_text`
    /// becomes etc/noctua.cf and `userlist` etc/userlist.cf.
    NoctuaProcess(std::string binary, const std::string& config_text, const std::string& userlist = "");
    ~NoctuaProcess();
    NoctuaProcess(const NoctuaProcess&) = delete;
    NoctuaProcess& operator=(const NoctuaProcess&) = delete;

    /// Starts the program with NOCTUA_DPATH set to the directory.
    void start(const std::vector<std::string>& args = {});
    /// Stops it by its pid (SIGTERM, then SIGKILL); returns its wait status
    /// as exit code or 128+signal, -1 when it was not running.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    /// Sends a signal to the running monitor.
    void signal(int sig) const;
    /// True while the process has not exited; records its status when it has.
    bool alive();
    /// Exit code (or 128+signal) once it has exited, waiting up to `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::string stdout_text() const;
    std::string stderr_text() const;
    /// A file below the directory, empty when missing.
    std::string file(const std::string& relative) const;

private:
    std::string binary_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testing_support
