// Conversion speed and memory of the SirvNET, Auspice and Bolivia reader on
// generated data: per family a base size and a tenth of it, each converted
// three times in a child process (the whole load sequence, the integrity
// pass, the document to /dev/null), reporting the best wall time, MB/s of
// input read and the child's peak memory, then the ratio of the two times.
//   bench_sirv [NICKS CHANNELS [FAMILY]]   default 1000000 100000, all three
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/converter/child_conversion.hpp"
#include "converter/errors.hpp"
#include "converter/readers/sirv.hpp"
#include "testdata/sirv_samples.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 3;

struct Family {
    const char* name;
    SirvFamily family;
    void (*load)(const std::string&, int, const ReaderOptions&);
};
constexpr Family FAMILIES[] = {
    {"sirv", SirvFamily::sirv, sirv_load},
    {"auspice", SirvFamily::auspice, auspice_load},
    {"bolivia", SirvFamily::bolivia, bolivia_load},
};

using Run = bench::Figures;

// Generates one size, converts it RUNS times and prints the best run.
Run run_size(const Family& fam, std::uint32_t nicks, std::uint32_t channels) {
    std::string dir = (fs::temp_directory_path() / "bench-sirv-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    auto gen_start = std::chrono::steady_clock::now();
    sirv_write_bulk(dir, fam.family, nicks, channels);
    double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    double input_mb = 0;
    for (const auto& e : fs::directory_iterator(dir)) input_mb += static_cast<double>(fs::file_size(e.path()));
    input_mb /= 1e6;
    Run best;
    bool all_ok = true;
    for (int i = 0; i < RUNS; ++i) {
        Run one = bench::convert_in_child(dir, fam.load, "bench_sirv");
        all_ok = all_ok && one.ok;
        if (i == 0 || one.seconds < best.seconds) best = one;
    }
    best.ok = all_ok;
    fs::remove_all(dir);
    fmt::print("{:<8} {:>9} nicks {:>8} channels: input {:7.1f} MB, wall {:6.2f} s, {:6.1f} MB/s, peak {:7.1f} MB"
               " (generated in {:.1f} s){}\n",
               fam.name, nicks, channels, input_mb, best.seconds, best.seconds > 0 ? input_mb / best.seconds : 0.0,
               best.peak_mb, gen, best.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t nicks = 1000000, channels = 100000;
    std::string only;
    if (argc >= 3) {
        nicks = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
        channels = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc == 4) only = argv[3];
    if (argc == 2 || argc > 4 || nicks < 10) {
        std::fputs("Usage: bench_sirv [NICKS CHANNELS [sirv|auspice|bolivia]]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    bool ok = true;
    try {
        for (const Family& fam : FAMILIES) {
            if (!only.empty() && only != fam.name) continue;
            Run tenth = run_size(fam, nicks / 10, channels / 10);
            Run full = run_size(fam, nicks, channels);
            double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
            bool within = tenth.ok && full.ok && ratio <= 12;
            fmt::print("{:<8} wall time ratio full/tenth: {:.2f} (limit 12): {}\n", fam.name, ratio,
                       within ? "within" : "EXCEEDED");
            ok = ok && within;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return ok ? 0 : 1;
}
