/*
 * Runs a program with its standard streams on pipes and collects its output and status, with small
 * file and XML helpers beside it. run_process() forks, then a single poll loop feeds stdin and
 * gathers stdout and stderr until both close or the deadline passes, and waitpid supplies the
 * status. xml_problems() is built on it, passing the document through stdin.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // The dup2 copies in the child lack the close-on-exec flag and survive, while the originals
    // vanish at exec. Otherwise the child would hold the write end of its own stdin and never see
    // end of file.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        if (!options.stdout_path.empty()) {
            int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 marks a failed setup step, 127 a failed exec.
            if (fd < 0) _exit(126);
            dup2(fd, 1);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop the child's ends: with a write end still open here, the reads below
    // would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (options.stdin_data.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    // Writing to a child that has closed its stdin then fails with an error instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            // The loop ends but the cleanup below still runs, so a child killed here is reaped and
            // reports 137 (128 + 9).
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        int r = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long>(left.count(), 1000)));
        // After EINTR the revents fields are still zero, so the loop below skips them and the
        // deadline is checked again.
        if (r < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // A hang-up also sets revents, which lets the read below see end of file.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, options.stdin_data.data() + written,
                                  options.stdin_data.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // Closing after the last byte gives the child end of file; a failed write just
                // ends the feeding.
                if (w < 0 || written == options.stdin_data.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            std::string& target = fds[i].fd == out_pipe[0] ? result.out : result.err;
            if (got > 0) {
                target.append(buf, static_cast<std::size_t>(got));
            } else {
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_status = 128 + WTERMSIG(status);
    }
    return result;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ircops-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& content) const {
    fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string xml_problems(const std::string& xml) {
    RunOptions options;
    options.stdin_data = xml;
    ProcessResult r = run_process({XMLLINT, "--noout", "-"}, options);
    if (r.exit_status == 0) return {};
    // An empty return means well-formed, so a silent failure, such as exit 127 when the program
    // cannot be run, needs a text of its own.
    return r.err.empty() ? "xmllint failed" : r.err;
}

}  // namespace testing_support
