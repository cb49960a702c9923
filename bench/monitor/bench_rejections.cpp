// Cost of a storm of rejected connections: N "not authorized" rejections
// from one address, each with a new user name (the hybrid 8 notice),
// through the IRC parser into the failures list, timed in CPU per batch.
// The last batch must cost no more than 1.5 times the first, and the list
// must stay within its cap. The whole storm runs BENCH_REPEAT times
// (default 5), each in a fresh child process, and each batch counts with
// its fastest run.
//
//   bench_rejections [N [BATCH]]     (default 100000 5000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

/// What one storm cost, in a process of its own.
struct storm_result {
    double first = 0;  // CPU seconds of the first batch
    double last = 0;   // and of the last
    std::size_t kept = 0;
    std::size_t cap = 0;
    long peak_rss_kb = 0;
};

/// One storm of `n` rejections in batches of `batch`, from empty tables.
storm_result storm(int n, int batch) {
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
    return {costs.front(), costs.back(), detection().failures.size(), detection().failures.cap(), peak_rss_kb()};
}

/// The storm in a child process, so that every run starts from a fresh
/// heap; none when the child failed.
std::optional<storm_result> storm_in_child(int n, int batch) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        const storm_result r = storm(n, batch);
        const bool written = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    storm_result r{};
    const bool read_all = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (n <= 0 || batch <= 0 || batch > n) {
        fmt::print(stderr, "usage: bench_rejections [N [BATCH]] with 0 < BATCH <= N\n");
        return 2;
    }
    const char* repeat_text = std::getenv("BENCH_REPEAT");
    const int repeats = repeat_text && std::atoi(repeat_text) > 0 ? std::atoi(repeat_text) : 5;
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_rejections.{}", getpid());
    std::filesystem::create_directories(dir / "logs");
    std::filesystem::current_path(dir);

    // A batch lasts a few milliseconds, which other work on the machine
    // easily stretches: each batch counts with its fastest run.
    std::optional<storm_result> best;
    for (int run = 0; run < repeats; ++run) {
        const auto r = storm_in_child(n, batch);
        if (!r) {
            fmt::print(stderr, "bench_rejections: a run failed\n");
            return 1;
        }
        if (!best) {
            best = r;
            continue;
        }
        best->first = std::min(best->first, r->first);
        best->last = std::min(best->last, r->last);
        best->kept = std::max(best->kept, r->kept);
        best->peak_rss_kb = std::max(best->peak_rss_kb, r->peak_rss_kb);
    }
    const double ratio = best->last / best->first;
    fmt::print("rejections={}  batch={}  runs={}  first batch {:.4f} s CPU  last batch {:.4f} s CPU  ratio {:.2f}  "
               "failures kept={} (cap {})  peak RSS {} MB\n",
               n, batch, repeats, best->first, best->last, ratio, best->kept, best->cap, best->peak_rss_kb / 1024);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return ratio <= RATIO_MAX && best->kept <= best->cap ? 0 : 1;
}
