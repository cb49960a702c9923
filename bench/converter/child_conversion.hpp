// Shared by the reader benchmarks: one conversion of a data directory (the
// reader's load sequence, the integrity pass and the document written to
// /dev/null) in a child process that times itself, so that each run's peak
// memory is its own; the best of a few such runs.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "converter/integrity.hpp"
#include "converter/source_type.hpp"
#include "converter/xml_writer.hpp"

namespace bench {

struct Figures {
    double seconds = 0;
    double input_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

using LoadFunction = void (*)(const std::string& dir, int verbosity, const ReaderOptions& options);

/// Converts `dir` with `load` in a child process; the child sends its wall
/// time back, the parent takes its peak memory from wait4.
inline Figures convert_in_child(const std::string& dir, LoadFunction load, const char* program) {
    namespace fs = std::filesystem;
    Figures out;
    for (const auto& e : fs::directory_iterator(dir))
        out.input_mb += static_cast<double>(fs::file_size(e.path()));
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
            load(dir, 0, {program});
            check_integrity(sink);
            std::string error;
            if (!write_document(sink, error)) status = 1;
            std::fclose(sink);
        } catch (const std::exception& e) {
            std::fputs(e.what(), stderr);
            status = 1;
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
inline Figures best_of(int runs, const std::string& dir, LoadFunction load, const char* program) {
    Figures best;
    bool all_ok = true;
    for (int i = 0; i < runs; ++i) {
        Figures one = convert_in_child(dir, load, program);
        all_ok = all_ok && one.ok;
        if (i == 0 || one.seconds < best.seconds) best = one;
    }
    best.ok = all_ok;
    return best;
}

/// Fills a fresh temporary directory with `generate` (called with its path),
/// converts it `runs` times, removes it and prints one line of figures that
/// begins with `label`.
template <class Generate>
Figures measure(const std::string& label, Generate generate, LoadFunction load, const char* program,
                int runs = 3) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / (std::string(program) + "-XXXXXX")).string();
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    generate(dir);
    double gen =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    Figures f = best_of(runs, dir, load, program);
    fs::remove_all(dir);
    fmt::print(
        "{}: input {:8.1f} MB, wall {:7.2f} s, {:7.1f} MB/s, peak {:8.1f} MB (generated in {:.1f} "
        "s){}\n",
        label, f.input_mb, f.seconds, f.seconds > 0 ? f.input_mb / f.seconds : 0.0, f.peak_mb, gen,
        f.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return f;
}

}  // namespace bench
