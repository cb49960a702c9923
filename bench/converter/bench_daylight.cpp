// Conversion speed and memory of the Daylight and IRCS 1.2 reader on
// generated data: a base size and a tenth of it, each converted three times in
// a child process (load, integrity pass, document to /dev/null), reporting the
// best wall time, MB/s of input read and the child's peak memory, then the
// ratio of the two wall times.
//   bench_daylight [daylight|ircs] [NICKS CHANNELS]     default daylight 1000000 100000
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/readers/daylight.hpp"
#include "testdata/daylight_samples.hpp"

namespace {

bench::Figures run_size(DaylightVariant variant, std::uint32_t nicks, std::uint32_t channels) {
    return bench::measure(
        fmt::format("{:>9} nicks {:>8} channels", nicks, channels), "bench-conversion",
        [&](const std::string& dir) { daylight_write_bulk(dir, variant, nicks, channels); },
        bench::quiet_load(variant == DaylightVariant::ircs ? ircs_load : daylight_load, "bench_daylight"));
}

}  // namespace

int main(int argc, char** argv) {
    DaylightVariant variant = DaylightVariant::daylight;
    int first = 1;
    if (argc > 1 && (std::string(argv[1]) == "daylight" || std::string(argv[1]) == "ircs")) {
        if (std::string(argv[1]) == "ircs") variant = DaylightVariant::ircs;
        first = 2;
    }
    bench::Sizes sizes;
    if (!bench::read_sizes(argc - first, argv + first, sizes)) {
        std::fputs("Usage: bench_daylight [daylight|ircs] [NICKS CHANNELS]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    return bench::run_guarded([&] {
        // The generated input is clean: no warnings or repairs in the figures.
        bool within = bench::tenth_and_full(
            "", sizes, [&](std::uint32_t n, std::uint32_t c) { return run_size(variant, n, c); });
        return within ? 0 : 1;
    });
}
