/*
 * Builds a monitor's configuration text and runs the monitor as a child process inside a private
 * directory. The constructor lays out that directory, start() forks the child into it, and its
 * output goes to files there. alive() does the reaping for the others: it moves the wait status
 * into status_ and sets pid_ back to -1. While pid_ is positive the child is unreaped, so its
 * number cannot pass to another process before a signal is sent.
 */
#include "tests/support/noctua_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace testing_support {

namespace fs = std::filesystem;

std::string NoctuaSettings::config_text() const {
    std::string text = fmt::format("N:{}\nU:{}\nI:{}\n", nick, user, ircname);
    // A colon can only mean an IPv6 address here: "::1" becomes "[::1]", which keeps its colons
    // apart from the field separators.
    const std::string host = server_host.find(':') == std::string::npos ? server_host : "[" + server_host + "]";
    if (server_password.empty()) text += fmt::format("S:{}:{}\n", host, port);
    else text += fmt::format("S:{}:{}:{}\n", host, port, server_password);
    text += fmt::format("O:{}:{}\n", oper_name, oper_password);
    return text + extra_lines;
}

NoctuaProcess::NoctuaProcess(std::string binary, const std::string& config_text,
                             const std::string& userlist)
    : binary_(std::move(binary)) {
    std::string pattern = (fs::temp_directory_path() / "noctua-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (const char* sub : {"bin", "etc", "logs", "help"}) fs::create_directories(dir_ / sub);
    std::ofstream(dir_ / "etc/noctua.cf") << config_text;
    std::ofstream(dir_ / "etc/userlist.cf") << userlist;
}

NoctuaProcess::~NoctuaProcess() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void NoctuaProcess::start(const std::vector<std::string>& args) {
    // Drops the status of an earlier run, which wait_exit() would otherwise return for this one.
    status_.reset();
    const std::string out = (dir_ / "stdout.txt").string();
    const std::string err = (dir_ / "stderr.txt").string();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its own process group keeps a Ctrl-C at the terminal from reaching the monitor directly.
        setpgid(0, 0);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(o, 1);
        dup2(e, 2);
        // Must follow the dup2 calls: descriptors 0 to 2 survive, while everything inherited from
        // the test is closed.
        close_range(3, ~0U, 0);
        setenv("NOCTUA_DPATH", dir_.c_str(), 1);
        std::vector<std::string> all = {binary_};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary_.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream flushing copied
        // from the test.
        _exit(127);
    }
    pid_ = pid;
}

bool NoctuaProcess::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // A child killed by SIGKILL (9) is recorded as 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return true;
}

std::optional<int> NoctuaProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Checks alive() first, so even a zero limit notices a finished child.
    while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status_;
}

int NoctuaProcess::stop(std::chrono::milliseconds grace) {
    if (!alive()) return status_.value_or(-1);
    kill(pid_, SIGTERM);
    if (!wait_exit(grace)) {
        kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(5));
    }
    return status_.value_or(-1);
}

void NoctuaProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

std::string NoctuaProcess::file(const std::string& relative) const {
    std::ifstream f(dir_ / relative, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string NoctuaProcess::stdout_text() const { return file("stdout.txt"); }
std::string NoctuaProcess::stderr_text() const { return file("stderr.txt"); }

}  // namespace testing_support
