// Conversion speed and memory of the Epona/Anope reader on generated data:
// a base size and a tenth of it, each converted three times in a child
// process (load, integrity pass, document to /dev/null), reporting the best
// wall time, MB/s of input read and the child's peak memory, then the ratio
// of the two wall times.
//   bench_epona [GROUPS CHANNELS]     default 1000000 100000
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/errors.hpp"
#include "converter/readers/epona.hpp"
#include "testdata/epona_samples.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 3;

struct Figures {
    double seconds = 0;
    double input_mb = 0;
    double peak_mb = 0;
    bool ok = false;
};

// Converts `dir` in a child process.
Figures convert_once(const std::string& dir) {
    Figures out;
    for (const auto& e : fs::directory_iterator(dir)) out.input_mb += static_cast<double>(fs::file_size(e.path()));
    out.input_mb /= 1e6;
    ChildConversion run = convert_in_child([&] { epona_load(dir, 0, {"bench_epona"}); });
    out.seconds = run.seconds;
    out.peak_mb = run.peak_mb;
    out.ok = run.ok;
    return out;
}

Figures run_size(std::uint32_t groups, std::uint32_t channels) {
    std::string pattern = (fs::temp_directory_path() / "bench-epona-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    epona_write_bulk(pattern, groups, channels);
    double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    // The best of a few runs: the machine may be busy with other work.
    Figures f;
    bool all_ok = true;
    for (int i = 0; i < RUNS; ++i) {
        Figures one = convert_once(pattern);
        all_ok = all_ok && one.ok;
        if (i == 0 || one.seconds < f.seconds) f = one;
    }
    f.ok = all_ok;
    fs::remove_all(pattern);
    fmt::print("{:>9} groups {:>8} channels: input {:8.1f} MB, wall {:7.2f} s, {:7.1f} MB/s, peak {:8.1f} MB"
               " (generated in {:.1f} s){}\n",
               groups, channels, f.input_mb, f.seconds, f.seconds > 0 ? f.input_mb / f.seconds : 0.0, f.peak_mb,
               gen, f.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t groups = 1000000, channels = 100000;
    if (argc == 3) {
        groups = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
        channels = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if ((argc != 1 && argc != 3) || groups < 10) {
        std::fputs("Usage: bench_epona [GROUPS CHANNELS]  (GROUPS at least 10)\n", stderr);
        return 2;
    }
    try {
        Figures tenth = run_size(groups / 10, channels / 10);
        Figures full = run_size(groups, channels);
        double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
        bool ok = tenth.ok && full.ok && ratio <= 12;
        fmt::print("wall time ratio full/tenth: {:.2f} (limit 12): {}\n", ratio, ok ? "within" : "EXCEEDED");
        return ok ? 0 : 1;
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}
