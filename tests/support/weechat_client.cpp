/*
 * Starts a headless weechat as a child process and talks to it through files in its home
 * directory. Startup commands set up the FIFO, the logs and the server, then connect; type()
 * writes to that FIFO, and log() and wait_for_log() read what weechat has logged. The destructor
 * ends the child and collects its exit status.
 */
#include "tests/support/weechat_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

namespace {

/// Waits up to `limit` for `pid` to end; true when it has.
bool reaped(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // A successful waitpid also removes the zombie. With a limit of zero the loop never polls
        // and the result is false.
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

WeechatClient::WeechatClient(const std::filesystem::path& home, int port, const std::string& nick,
                             const std::string& on_connect, const std::string& local_hostname)
    : home_(home) {
    std::filesystem::create_directories(home_);
    const std::string h = home_.string();
    // Order matters: the server must be added before its options can be set, and connecting comes
    // last so that they apply. The log mask makes file names equal buffer names, and flush delay 0
    // lets wait_for_log() see lines promptly.
    const std::string commands = "/set fifo.file.path \"" + h + "/fifo\";/set fifo.file.enabled on;"
                                 "/set logger.file.path \"" + h + "/logs\";/set logger.file.flush_delay 0;"
                                 "/set logger.file.mask \"$plugin.$name.weechatlog\";"
                                 "/set xfer.file.auto_accept_chats on;"
                                 "/server add test 127.0.0.1/" + std::to_string(port) + " -notls;"
                                 "/set irc.server.test.nicks " + nick + ";"
                                 "/set irc.server.test.username " + nick + ";"
                                 "/set irc.server.test.command \"" + on_connect + "\";" +
                                 (local_hostname.empty() ? std::string()
                                                         : "/set irc.server.test.local_hostname " + local_hostname + ";") +
                                 "/connect test";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        const int out = open((h + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Drops descriptors inherited from the test, and the two opened above, which live on as 0
        // to 2; hence it follows the dup2 calls.
        close_range(3, ~0U, 0);
        std::vector<std::string> all = {"weechat-headless", "--dir", h, "-r", commands};
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if exec fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    pid_ = pid;
}

WeechatClient::~WeechatClient() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!reaped(pid_, std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        reaped(pid_, std::chrono::seconds(5));
    }
}

void WeechatClient::type(const std::string& buffer, const std::string& text) const {
    // The FIFO appears once weechat has read its settings; writing blocks
    // for nobody, since weechat keeps it open for reading.
    const std::string fifo = (home_ / "fifo").string();
    // Waits at most about 5 seconds (100 times 50 ms). The open below then fails at once if the
    // FIFO is missing or has no reader, instead of blocking.
    for (int i = 0; i < 100 && !std::filesystem::exists(fifo); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("no weechat FIFO at " + fifo);
    const std::string line = buffer + " *" + text + "\n";
    [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
    close(fd);
}

std::string WeechatClient::log(const std::string& buffer) const {
    std::ifstream f(home_ / "logs" / (buffer + ".weechatlog"));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool WeechatClient::wait_for_log(const std::string& buffer, const std::string& text, std::chrono::milliseconds limit,
                                 int count) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string l = log(buffer);
        int seen = 0;
        // Each search resumes one character on, so overlapping matches count: "aa" occurs twice in
        // "aaa". The whole log is searched, so earlier occurrences count too.
        for (std::size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++seen;
        if (seen >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace testing_support
