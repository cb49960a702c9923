// Conversion speed and memory of the Daylight and IRCS 1.2 reader on
// generated data: a base size and a tenth of it, each converted three times in
// a child process (load, integrity pass, document to /dev/null), reporting the
// best wall time, MB/s of input read and the child's peak memory, then the
// ratio of the two wall times.
//   bench_daylight [daylight|ircs] [NICKS CHANNELS]     default daylight 1000000 100000
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/converter/conversion_bench.hpp"
#include "converter/errors.hpp"
#include "converter/readers/daylight.hpp"
#include "testdata/daylight_samples.hpp"

namespace {

conversion_bench::Figures run_size(DaylightVariant variant, std::uint32_t nicks, std::uint32_t channels) {
    return conversion_bench::run_size(
        fmt::format("{:>9} nicks {:>8} channels", nicks, channels),
        [&](const std::string& dir) { daylight_write_bulk(dir, variant, nicks, channels); },
        [&](const std::string& dir) {
            if (variant == DaylightVariant::ircs) {
                ircs_load(dir, 0, {"bench_daylight"});
            } else {
                daylight_load(dir, 0, {"bench_daylight"});
            }
        });
}

}  // namespace

int main(int argc, char** argv) {
    DaylightVariant variant = DaylightVariant::daylight;
    int first = 1;
    if (argc > 1 && (std::string(argv[1]) == "daylight" || std::string(argv[1]) == "ircs")) {
        if (std::string(argv[1]) == "ircs") variant = DaylightVariant::ircs;
        first = 2;
    }
    std::uint32_t nicks = 1000000, channels = 100000;
    if (argc - first == 2) {
        nicks = static_cast<std::uint32_t>(std::strtoul(argv[first], nullptr, 10));
        channels = static_cast<std::uint32_t>(std::strtoul(argv[first + 1], nullptr, 10));
    }
    if ((argc - first != 0 && argc - first != 2) || nicks < 10) {
        std::fputs("Usage: bench_daylight [daylight|ircs] [NICKS CHANNELS]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    try {
        // The generated input is clean: no warnings or repairs in the figures.
        conversion_bench::Figures tenth = run_size(variant, nicks / 10, channels / 10);
        conversion_bench::Figures full = run_size(variant, nicks, channels);
        return conversion_bench::report_ratio(tenth, full);
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}
