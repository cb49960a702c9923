// The harness of the reader benchmarks: a generated data directory at a base
// size and at a tenth of it, each converted three times in a child process
// (the reader's load sequence, the integrity pass, the document written to
// /dev/null), reporting the best wall time, MB/s of input read and the
// child's peak memory, then the ratio of the two wall times (at most 12).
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
#include <string>

#include "converter/errors.hpp"
#include "converter/integrity.hpp"
#include "converter/source_type.hpp"
#include "converter/xml_writer.hpp"

namespace reader_bench {

struct Figures {
    double seconds = 0;
    double input_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

using LoadFn = void (*)(const std::string& dir, int verbosity, const ReaderOptions& options);
using WriteFn = void (*)(const std::string& dir, std::uint32_t count, std::uint32_t channels);

constexpr int RUNS = 3;

/// Converts `dir` in a child process; the child sends its wall time back.
inline Figures convert_in_child(const std::string& dir, LoadFn load) {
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
            load(dir, 0, {"bench"});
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

/// Generates a directory of `count` records (and `channels` channels), takes
/// the best of a few conversions and prints its figures.
inline Figures run_size(const char* what, std::uint32_t count, std::uint32_t channels, WriteFn write, LoadFn load) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "bench-reader-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    write(pattern, count, channels);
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
    fmt::print("{:>9} {} {:>8} channels: input {:8.1f} MB, wall {:7.2f} s, {:7.1f} MB/s, peak {:8.1f} MB"
               " (generated in {:.1f} s){}\n",
               count, what, channels, f.input_mb, f.seconds, f.seconds > 0 ? f.input_mb / f.seconds : 0.0,
               f.peak_mb, gen, f.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return f;
}

/// The benchmark's command line: [COUNT CHANNELS], default 10^6 and 10^5;
/// `what` names the counted records ("groups", "nicknames"). Exit status 1
/// when a conversion failed or the ratio exceeds 12.
inline int main(int argc, char** argv, const char* program, const char* what, WriteFn write, LoadFn load) {
    std::uint32_t count = 1000000, channels = 100000;
    if (argc == 3) {
        count = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
        channels = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if ((argc != 1 && argc != 3) || count < 10) {
        fmt::print(stderr, "Usage: {} [COUNT CHANNELS]  (COUNT {} at least 10)\n", program, what);
        return 2;
    }
    try {
        Figures tenth = run_size(what, count / 10, channels / 10, write, load);
        Figures full = run_size(what, count, channels, write, load);
        double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
        bool ok = tenth.ok && full.ok && ratio <= 12;
        fmt::print("wall time ratio full/tenth: {:.2f} (limit 12): {}\n", ratio, ok ? "within" : "EXCEEDED");
        return ok ? 0 : 1;
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}

}  // namespace reader_bench
