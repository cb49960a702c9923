// Cost of a storm of rejected connections: N "not authorized" rejections
// from one address, each with a new user name (the hybrid 8 notice),
// through the IRC parser into the failures list, timed in CPU per batch.
// The last batch must cost no more than 1.5 times the first, and the list
// must stay within its cap.
//
//   bench_rejections [N [BATCH]]     (default 100000 5000)
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/monitor/notice_pipeline.hpp"
#include "monitor/irc/irc_parser.hpp"

namespace {

constexpr double RATIO_MAX = 1.5;

/// CPU seconds of this process so far.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (n <= 0 || batch <= 0 || batch > n) {
        fmt::print(stderr, "usage: bench_rejections [N [BATCH]] with 0 < BATCH <= N\n");
        return 2;
    }
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_rejections.{}", getpid());
    std::filesystem::create_directories(dir / "logs");
    std::filesystem::current_path(dir);
    init_connections();
    start_notice_pipeline(server_kind{true, 8});
    refresh_now();

    std::vector<double> costs;
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(batch));
    for (int done = 0; done < n; done += batch) {
        lines.clear();
        for (int i = done; i < done + batch && i < n; ++i)
            lines.push_back(fmt::format(":irc.test NOTICE * :*** Notice -- Rejecting client connection from "
                                        "unauth{}[u{}@127.200.0.1]: not authorized",
                                        i, i));
        const double start = cpu_seconds();
        for (const auto& l : lines) parse_line(l);
        costs.push_back(cpu_seconds() - start);
    }
    const double first = costs.front();
    const double last = costs.back();
    const double ratio = last / first;
    const std::size_t kept = detection().failures.size();
    const std::size_t cap = detection().failures.cap();
    fmt::print("rejections={}  batch={}  first batch {:.4f} s CPU  last batch {:.4f} s CPU  ratio {:.2f}  "
               "failures kept={} (cap {})  peak RSS {} MB\n",
               n, batch, first, last, ratio, kept, cap, peak_rss_kb() / 1024);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return ratio <= RATIO_MAX && kept <= cap ? 0 : 1;
}
