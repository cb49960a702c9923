// What the reader benchmarks share: a generated data directory converted in
// a child process (load, integrity pass, document to /dev/null) a few times,
// with the best wall time, the input MB read per second and the child's peak
// memory, and the ratio of two sizes.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"

namespace conversion_bench {

inline constexpr int RUNS = 3;

struct Figures {
    double seconds = 0;
    double input_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

using Loader = std::function<void(const std::string& dir)>;

/// Converts `dir` with `load` in a child process; the child sends its wall
/// time back.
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

/// Writes a directory with `write` into a temporary directory, converts it
/// RUNS times, removes it and prints one line of figures after `label`.
inline Figures run_size(const std::string& label, const std::function<void(const std::string& dir)>& write,
                        const Loader& load) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "bench-conversion-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    write(pattern);
    double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    // The best of a few runs: the machine may be busy with other work.
    Figures f;
    bool all_ok = true;
    for (int i = 0; i < RUNS; ++i) {
        Figures one = convert_in_child(pattern, load);
        all_ok = all_ok && one.ok;
        if (i == 0 || one.seconds < f.seconds) f = one;
    }
    f.ok = all_ok;
    fs::remove_all(pattern);
    fmt::print("{}: input {:8.1f} MB, wall {:7.2f} s, {:7.1f} MB/s, peak {:8.1f} MB (generated in {:.1f} s){}\n", label,
               f.input_mb, f.seconds, f.seconds > 0 ? f.input_mb / f.seconds : 0.0, f.peak_mb, gen,
               f.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return f;
}

/// Prints the ratio of the two wall times; 0 when both runs succeeded and the
/// ratio is at most 12, else 1.
inline int report_ratio(const Figures& tenth, const Figures& full) {
    double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
    bool ok = tenth.ok && full.ok && ratio <= 12;
    fmt::print("wall time ratio full/tenth: {:.2f} (limit 12): {}\n", ratio, ok ? "within" : "EXCEEDED");
    return ok ? 0 : 1;
}

}  // namespace conversion_bench
