// Conversion speed and memory of the Epona/Anope reader on generated data:
// a base size and a tenth of it, each converted three times in a child
// process (load, integrity pass, document to /dev/null), reporting the best
// wall time, MB/s of input read and the child's peak memory, then the ratio
// of the two wall times.
//   bench_epona [GROUPS CHANNELS]     default 1000000 100000
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/errors.hpp"
#include "converter/readers/epona.hpp"
#include "testdata/epona_samples.hpp"

namespace {

constexpr int RUNS = 3;

using bench::Figures;

Figures run_size(std::uint32_t groups, std::uint32_t channels) {
    return bench::measure(
        fmt::format("{:>9} groups {:>8} channels", groups, channels),
        [&](const std::string& dir) { epona_write_bulk(dir, groups, channels); }, epona_load, "bench-epona", RUNS);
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
