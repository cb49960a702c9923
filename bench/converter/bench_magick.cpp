// Conversion speed and memory of the Magick/Wrecked reader on generated data:
// for each of the two layouts, a base size and a tenth of it, each converted
// three times in a child process (load, integrity pass, document to
// /dev/null), reporting the best wall time, MB/s of input read and the
// child's peak memory, then the ratio of the two wall times.
//   bench_magick [NICKS CHANNELS]     default 1000000 100000
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/readers/magick.hpp"
#include "testdata/magick_samples.hpp"

namespace {

struct Layout {
    const char* name;
    std::uint32_t layout;
    bench::LoadFunction load;
};

constexpr Layout layouts[] = {{"magick", MAGICK_LAYOUT, magick_load},
                              {"wrecked", WRECKED_LAYOUT, wrecked_load}};

bench::Figures run_size(const Layout& l, std::uint32_t nicks, std::uint32_t channels) {
    return bench::measure(
        fmt::format("{:>7} {:>9} nicks {:>8} channels", l.name, nicks, channels), "bench-magick",
        [&](const std::string& dir) { magick_write_bulk(dir, l.layout, nicks, channels); },
        bench::quiet_load(l.load, "bench-magick"));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Sizes sizes;
    if (!bench::read_sizes(argc - 1, argv + 1, sizes)) {
        std::fputs("Usage: bench_magick [NICKS CHANNELS]  (NICKS at least 10)\n", stderr);
        return 2;
    }
    return bench::run_guarded([&] {
        bool ok = true;
        for (const Layout& l : layouts) {
            bool within = bench::tenth_and_full(fmt::format("{:>7} ", l.name), sizes,
                                                [&](std::uint32_t n, std::uint32_t c) { return run_size(l, n, c); });
            ok = ok && within;
        }
        return ok ? 0 : 1;
    });
}
