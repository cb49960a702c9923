// Every way the monitor ends its process goes through `end_process`: with
// an ending installed the caller keeps running; without one the process
// really ends, orderly or at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "monitor/config/config.hpp"
#include "monitor/core/memory.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/notices/server_notices.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/monitor/process_end_catcher.hpp"

using monitor_test::ended_status;

namespace {

class ProcessEnd : public monitor_test::MonitorTest {};

/// The write end of the pipe the exit handler of a child writes to.
int exit_handler_pipe = -1;
void note_exit_handler() { [[maybe_unused]] ssize_t n = ::write(exit_handler_pipe, "x", 1); }

/// Runs `body` in a child; its exit status, and whether its exit handlers ran.
std::pair<int, bool> child_end(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, false};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        exit_handler_pipe = fds[1];
        std::atexit(note_exit_handler);
        body();
        ::_exit(100);  // not reached: the body ends the process
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    char c = 0;
    const bool handlers_ran = ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, handlers_ran};
}

}  // namespace

TEST_F(ProcessEnd, FatalPathsEndThroughTheReplaceableEnding) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int status;
    };
    const Case cases[] = {
        {"reconnect without a free connection",
         [] {
             state().config.server_host = "127.0.0.1";
             state().connections.maximum = 0;
             reconnect(0);
         },
         255},
        {"unreadable configuration", [] { read_config("etc/absent.cf"); }, 1},
        {"banned from the server",
         [] {
             parsed_notice banned;
             banned.event = notice_event::banned;
             apply_notice(banned);
         },
         255},
        {"exhausted memory", [] { out_of_memory(); }, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ended_status(c.body), c.status) << c.what;
        // The ending is put back afterwards.
        EXPECT_EQ(state().process_ender, nullptr) << c.what;
    }
    EXPECT_EQ(ended_status([] {}), std::nullopt);
}

TEST_F(ProcessEnd, WithoutReplacementTheProcessEnds) {
    EXPECT_EQ(child_end([] { end_process(7); }), std::make_pair(7, true));
    // Out of memory nothing more may run, exit handlers included.
    EXPECT_EQ(child_end([] { end_process(255, exit_mode::immediate); }), std::make_pair(255, false));
    EXPECT_EQ(child_end([] { out_of_memory(); }), std::make_pair(255, false));
}
