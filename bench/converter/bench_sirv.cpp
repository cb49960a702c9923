// Conversion speed and memory of the SirvNET, Auspice and Bolivia reader on
// generated data: per family a base size and a tenth of it, each converted
// three times in a child process (the whole load sequence, the integrity
// pass, the document to /dev/null), reporting the best wall time, MB/s of
// input read and the child's peak memory, then the ratio of the two times.
//   bench_sirv [NICKS CHANNELS [FAMILY]]   default 1000000 100000, all three
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/readers/sirv.hpp"
#include "testdata/sirv_samples.hpp"

namespace {

struct Family {
    const char* name;
    SirvFamily family;
    bench::LoadFunction load;
};
constexpr Family FAMILIES[] = {
    {"sirv", SirvFamily::sirv, sirv_load},
    {"auspice", SirvFamily::auspice, auspice_load},
    {"bolivia", SirvFamily::bolivia, bolivia_load},
};

// Generates one size, converts it RUNS times and prints the best run; the
// columns are narrower than the other benchmarks' to fit the family name.
bench::Figures run_size(const Family& fam, std::uint32_t nicks, std::uint32_t channels) {
    bench::Measured m = bench::generate_and_convert(
        "bench-sirv", [&](const std::string& dir) { sirv_write_bulk(dir, fam.family, nicks, channels); },
        bench::quiet_load(fam.load, "bench_sirv"));
    const bench::Figures& best = m.figures;
    fmt::print("{:<8} {:>9} nicks {:>8} channels: input {:7.1f} MB, wall {:6.2f} s, {:6.1f} MB/s, peak {:7.1f} MB"
               " (generated in {:.1f} s){}\n",
               fam.name, nicks, channels, best.input_mb, best.seconds,
               best.seconds > 0 ? best.input_mb / best.seconds : 0.0, best.peak_mb, m.generate_seconds,
               best.ok ? "" : "  FAILED");
    std::fflush(stdout);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Sizes sizes;
    std::string only;
    if (argc == 4) only = argv[3];
    if (argc > 4 || !bench::read_sizes(argc >= 3 ? 2 : argc - 1, argv + 1, sizes)) {
        std::fputs("Usage: bench_sirv [NICKS CHANNELS [sirv|auspice|bolivia]]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    return bench::run_guarded([&] {
        bool ok = true;
        for (const Family& fam : FAMILIES) {
            if (!only.empty() && only != fam.name) continue;
            bool within = bench::tenth_and_full(fmt::format("{:<8} ", fam.name), sizes,
                                                [&](std::uint32_t n, std::uint32_t c) { return run_size(fam, n, c); });
            ok = ok && within;
        }
        return ok ? 0 : 1;
    });
}
