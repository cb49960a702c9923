// Throughput of the server-notice analysis: connect, nick-change and exit
// notices for N clients through the IRC parser into the client tables and
// the detectors, then the periodic clone check and the `.clones` report
// over the full tables.
//
//   bench_notice_analysis [N...]     (default 10000 100000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/monitor/notice_pipeline.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/state.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

/// Client i: its own host and class-C network, so that no clone check
/// fires and every notice costs what an ordinary one does.
std::string host_of(int i) { return fmt::format("h{}.dial.example.com", i); }
std::string ip_of(int i) { return fmt::format("10.{}.{}.1", (i >> 8) & 255, i & 255); }

void run(int n) {
    start_notice_pipeline(server_kind{true, 7});

    std::vector<std::string> connects, changes, exits;
    for (int i = 0; i < n; ++i) {
        connects.push_back(fmt::format(":irc.test NOTICE mon :*** Notice -- Client connecting: n{} (u{}@{}) [{}] "
                                       "{{users}} [gecos {}]",
                                       i, i, host_of(i), ip_of(i), i));
        changes.push_back(
            fmt::format(":irc.test NOTICE mon :*** Notice -- Nick change: From n{} to m{} [u{}@{}]", i, i, i, host_of(i)));
        exits.push_back(fmt::format(":irc.test NOTICE mon :*** Notice -- Client exiting: m{} (u{}@{}) [Quit] [{}]", i, i,
                                    host_of(i), ip_of(i)));
    }

    auto phase = [](const std::vector<std::string>& lines) {
        const auto start = clock_type::now();
        for (const auto& l : lines) parse_line(l);
        return seconds_since(start);
    };
    const double t_connect = phase(connects);
    const double t_change = phase(changes);
    const std::size_t clients = user_tables().record_count;

    auto t0 = clock_type::now();
    check_clones();
    const double t_check = seconds_since(t0);
    connection* conn = make_connection();  // no socket: the report is built, not sent
    conn->kind = KIND_CHAT;
    t0 = clock_type::now();
    report_clonebots(*conn);
    const double t_report = seconds_since(t0);
    close_connection(*conn);
    reap_closed_connections();

    const double t_exit = phase(exits);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("N={:>7}  clients={:>7}  connect {:>9.0f}/s  nick change {:>9.0f}/s  exit {:>9.0f}/s  "
               "check_clones {:7.2f} ms  .clones {:7.2f} ms  left={}  peak RSS {} MB\n",
               n, clients, n / t_connect, n / t_change, n / t_exit, t_check * 1e3, t_report * 1e3,
               user_tables().record_count, usage.ru_maxrss / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_notice_analysis.{}", getpid());
    std::filesystem::create_directories(dir / "logs");
    std::filesystem::current_path(dir);
    init_connections();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    for (int n : sizes)
        if (n > 0) run(n);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
