// Hostile regular expressions: each pattern below is typed as `.list -r`
// into a registered oper's chat over N clients (default 10^5), in a child
// process of its own, and the time to the whole answer and the growth of
// the child's peak resident memory are printed. The patterns are the ones
// that made the C library's compiler grow without bound, the largest a
// search refuses, and the slowest it accepts.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/core/state.hpp"

namespace {

/// No child may take the machine down, whatever the build it measures.
constexpr rlim_t CHILD_ADDRESS_SPACE = rlim_t{2} << 30;

std::string times(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// In the child: `count` clients, then the command; prints one line.
void measure(const std::string& pattern, unsigned count) {
    init_user_tables();
    init_command_table();
    for (unsigned id = 0; id < count; ++id) {
        UserEntry e{};
        e.nick.assign(fmt::format("n{}", id));
        e.user.assign(fmt::format("~u{}", id % 5000));
        e.host.assign(fmt::format("dl{}.pool{}.isp{}.example.net", id, id % 40, id % 500));
        e.ip.assign(fmt::format("10.{}.{}.{}", id >> 16 & 255, id >> 8 & 255, id & 255));
        e.class_name.assign("users");
        add_user(e, false);
    }
    connection* chat = make_connection();
    chat->kind = KIND_CHAT;
    chat->flags = FLAG_OPER | FLAG_REGISTERED;
    chat->fd.reset(::socket(AF_UNIX, SOCK_DGRAM, 0));  // not connected: replies cost, go nowhere
    const std::vector<std::string> words{".list", "-r", pattern};
    const dcc_command* row = find_dcc_command("list");
    const long before = peak_kb();
    const auto start = std::chrono::steady_clock::now();
    handler_for(*row, chat->flags)(*chat, words);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string shown = pattern.size() > 40 ? pattern.substr(0, 37) + "..." : pattern;
    fmt::print("{:<42} {:>4} {:>10.2f} {:>10}\n", shown, pattern.size(), ms, peak_kb() - before);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned count = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 100'000;
    const std::vector<std::string> patterns = {
        "^~u1@dl1\\.",
        "(a.org" + std::string(40, '+') + "$",
        "(a.org" + std::string(200, '+') + "$",
        "(example\\.net)" + std::string(40, '+') + "$",
        "(example\\.net)" + std::string(200, '+') + "$",
        times(".{1,1000}", 28),
        times("(a*b*){1000}", 21),
        "(.?){990}Q",
        "([^a]?[^b]?){82}Q",
    };
    fmt::print("{} clients; one child per pattern\n{:<42} {:>4} {:>10} {:>10}\n", count, "pattern", "len", "ms",
               "peak +kB");
    std::fflush(stdout);
    for (const std::string& pattern : patterns) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit limit{CHILD_ADDRESS_SPACE, CHILD_ADDRESS_SPACE};
            setrlimit(RLIMIT_AS, &limit);
            measure(pattern, count);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fmt::print("{:.40}: the child failed (status {:#x})\n", pattern, status);
            return 1;
        }
    }
    return 0;
}
