// Conversion speed and memory of the Magick/Wrecked reader on generated data:
// for each of the two layouts, a base size and a tenth of it, each converted
// three times in a child process (load, integrity pass, document to
// /dev/null), reporting the best wall time, MB/s of input read and the
// child's peak memory, then the ratio of the two wall times.
//   bench_magick [NICKS CHANNELS]     default 1000000 100000
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/errors.hpp"
#include "converter/readers/magick.hpp"
#include "testdata/magick_samples.hpp"

namespace {

constexpr int RUNS = 3;

using bench::Figures;

struct Layout {
    const char* name;
    std::uint32_t layout;
    bench::LoadFunction load;
};

constexpr Layout layouts[] = {{"magick", MAGICK_LAYOUT, magick_load},
                              {"wrecked", WRECKED_LAYOUT, wrecked_load}};

Figures run_size(const Layout& l, std::uint32_t nicks, std::uint32_t channels) {
    return bench::measure(
        fmt::format("{:>7} {:>9} nicks {:>8} channels", l.name, nicks, channels),
        [&](const std::string& dir) { magick_write_bulk(dir, l.layout, nicks, channels); }, l.load,
        "bench-magick", RUNS);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t nicks = 1000000, channels = 100000;
    if (argc == 3) {
        nicks = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
        channels = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }
    if ((argc != 1 && argc != 3) || nicks < 10) {
        std::fputs("Usage: bench_magick [NICKS CHANNELS]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    try {
        bool ok = true;
        for (const Layout& l : layouts) {
            Figures tenth = run_size(l, nicks / 10, channels / 10);
            Figures full = run_size(l, nicks, channels);
            double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
            bool within = tenth.ok && full.ok && ratio <= 12;
            fmt::print("{:>7} wall time ratio full/tenth: {:.2f} (limit 12): {}\n", l.name, ratio,
                       within ? "within" : "EXCEEDED");
            ok = ok && within;
        }
        return ok ? 0 : 1;
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}
