// The harness of the reader benchmarks: a generated data directory converted
// in a child process that times itself (the reader's load sequence, the
// integrity pass and the document written to /dev/null), so that each run's
// peak memory is its own; the best of a few such runs at a base size and at a
// tenth of it, and the ratio of the two wall times (at most 12).
#pragma once

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/source_type.hpp"
#include "converter/xml_writer.hpp"

namespace bench {

inline constexpr int RUNS = 3;
inline constexpr double RATIO_LIMIT = 12;

struct Figures {
    double seconds = 0;
    double input_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

/// One measured size: the best conversion and how long generating took.
struct Measured {
    Figures figures;
    double generate_seconds = 0;
};

using LoadFunction = void (*)(const std::string& dir, int verbosity, const ReaderOptions& options);
using Loader = std::function<void(const std::string& dir)>;

/// A reader's load sequence run quietly under `program`'s name.
inline Loader quiet_load(LoadFunction load, const char* program) {
    return [load, program](const std::string& dir) { load(dir, 0, {program}); };
}

/// Converts `dir` with `load` in a child process; the child sends its wall
/// time back, the parent takes its peak memory from wait4.
inline Figures convert_in_child(const std::string& dir, const Loader& load) {
    namespace fs = std::filesystem;
    Figures out;
    for (const auto& e : fs::directory_iterator(dir)) out.input_mb += static_cast<double>(fs::file_size(e.path()));
    out.input_mb /= 1e6;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        ::close(fds[0]);
        auto start = std::chrono::steady_clock::now();
        int status = 0;
        try {
            std::FILE* sink = std::fopen("/dev/null", "w");
            load(dir);
            check_integrity(sink);
            std::string error;
            if (!write_document(sink, error)) status = 1;
            std::fclose(sink);
        } catch (const std::exception& e) {
            std::fputs(e.what(), stderr);
            status = 1;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (::write(fds[1], &seconds, sizeof seconds) != sizeof seconds) status = 1;
        ::_exit(status);
    }
    ::close(fds[1]);
    double seconds = 0;
    bool got = ::read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    out.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.seconds = seconds;
    out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

/// The fastest of `runs` conversions (the machine may be busy with other
/// work); ok only when every run succeeded.
inline Figures best_of(int runs, const std::string& dir, const Loader& load) {
    Figures best;
    bool all_ok = true;
    for (int i = 0; i < runs; ++i) {
        Figures one = convert_in_child(dir, load);
        all_ok = all_ok && one.ok;
        if (i == 0 || one.seconds < best.seconds) best = one;
    }
    best.ok = all_ok;
    return best;
}

/// Fills a fresh temporary directory named after `dir_prefix` with
/// `generate` (called with its path), converts it `runs` times and removes it.
template <class Generate>
Measured generate_and_convert(const std::string& dir_prefix, Generate generate, const Loader& load,
                              int runs = RUNS) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / (dir_prefix + "-XXXXXX")).string();
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    generate(dir);
    Measured m;
    m.generate_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    m.figures = best_of(runs, dir, load);
    fs::remove_all(dir);
    return m;
}

/// `generate_and_convert`, then one line of figures that begins with `label`.
template <class Generate>
Figures measure(const std::string& label, const std::string& dir_prefix, Generate generate, const Loader& load,
                int runs = RUNS) {
    Measured m = generate_and_convert(dir_prefix, generate, load, runs);
    const Figures& f = m.figures;
    fmt::print("{}: input {:8.1f} MB, wall {:7.2f} s, {:7.1f} MB/s, peak {:8.1f} MB (generated in {:.1f} s){}\n",
               label, f.input_mb, f.seconds, f.seconds > 0 ? f.input_mb / f.seconds : 0.0, f.peak_mb,
               m.generate_seconds, f.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return f;
}

/// Prints the ratio of the two wall times after `prefix`; true when both
/// sizes converted and the ratio is within the limit.
inline bool report_ratio(const std::string& prefix, const Figures& tenth, const Figures& full) {
    double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
    bool within = tenth.ok && full.ok && ratio <= RATIO_LIMIT;
    fmt::print("{}wall time ratio full/tenth: {:.2f} (limit 12): {}\n", prefix, ratio,
               within ? "within" : "EXCEEDED");
    return within;
}

/// The sizes of a benchmark: the counted records and the channels.
struct Sizes {
    std::uint32_t count = 1000000;
    std::uint32_t channels = 100000;
};

/// Reads the optional `COUNT CHANNELS` pair (`given` of them at `args`);
/// false unless none or both are given and COUNT is at least 10.
inline bool read_sizes(int given, char** args, Sizes& sizes) {
    if (given == 2) {
        sizes.count = static_cast<std::uint32_t>(std::strtoul(args[0], nullptr, 10));
        sizes.channels = static_cast<std::uint32_t>(std::strtoul(args[1], nullptr, 10));
    }
    return (given == 0 || given == 2) && sizes.count >= 10;
}

/// Measures a tenth of `sizes` and then all of it with `run_size(count,
/// channels)` and reports their ratio after `prefix`; true when within.
template <class RunSize>
bool tenth_and_full(const std::string& prefix, const Sizes& sizes, RunSize run_size) {
    Figures tenth = run_size(sizes.count / 10, sizes.channels / 10);
    Figures full = run_size(sizes.count, sizes.channels);
    return report_ratio(prefix, tenth, full);
}

/// Runs a benchmark's `body` (which returns the exit status); a fatal error
/// from a generator or reader ends it with status 1.
template <class Body>
int run_guarded(Body body) {
    try {
        return body();
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}

/// The command line of a single-layout benchmark: [COUNT CHANNELS], default
/// 10^6 and 10^5; `what` names the counted records ("groups", "nicknames").
/// Exit status 1 when a conversion failed or the ratio exceeds the limit.
template <class WriteBulk>
int single_layout_main(int argc, char** argv, const char* program, const char* what, WriteBulk write_bulk,
                       LoadFunction load) {
    Sizes sizes;
    if (!read_sizes(argc - 1, argv + 1, sizes)) {
        fmt::print(stderr, "Usage: {} [COUNT CHANNELS]  (COUNT {} at least 10)\n", program, what);
        return 2;
    }
    return run_guarded([&] {
        bool within = tenth_and_full("", sizes, [&](std::uint32_t count, std::uint32_t channels) {
            return measure(
                fmt::format("{:>9} {} {:>8} channels", count, what, channels), "bench-reader",
                [&](const std::string& dir) { write_bulk(dir, count, channels); }, quiet_load(load, "bench"));
        });
        return within ? 0 : 1;
    });
}

}  // namespace bench
