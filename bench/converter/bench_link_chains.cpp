// Resolution of linked nicknames on one long chain: a Magick nick.db whose
// nicknames each link to the next up to one unlinked master, written so that
// the walk meets the chain at its start (the order in which following every
// chain anew would cost the square of its length). A tenth of the size and
// the full size are converted three times each in a child process (load,
// integrity pass, document to /dev/null); the best wall time, the peak memory
// and the ratio of the two wall times are shown. Linear growth gives about 10
// plus what the caches lose once the store outgrows them (about 15 from 10^5
// to 10^6 links); quadratic growth gives about 100. The limit is 30.
//   bench_link_chains [LINKS]     default 1000000 (so the tenth is 10^5)
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/converter/child_conversion.hpp"
#include "converter/readers/magick.hpp"
#include "testdata/magick_writer.hpp"

namespace {

constexpr double RATIO_LIMIT = 30;

// The master first and the chain's start last, all in one run: the store
// puts the newest record first, so the walk begins at the chain's start.
MagickData chain_of(std::uint32_t links) {
    MagickData d;
    auto nick = [](std::string name) {
        MagickNick n;
        n.nick = std::move(name);
        n.pass = "secret";
        n.last_usermask = "user@host.example.org";
        n.last_realname = "Chained";
        n.run = 0;
        return n;
    };
    d.nicks.push_back(nick("master"));
    for (std::uint32_t i = links; i-- > 0;) {
        MagickNick n = nick(fmt::format("link{}", i));
        n.flags = 0x0080;
        n.last_usermask = i + 1 == links ? std::string("master") : fmt::format("link{}", i + 1);
        d.nicks.push_back(std::move(n));
    }
    return d;
}

bench::Figures run_size(std::uint32_t links) {
    return bench::measure(
        fmt::format("chain of {:>7} links", links), "bench-link-chains",
        [&](const std::string& dir) { magick_write(dir, chain_of(links)); },
        bench::quiet_load(magick_load, "bench-link-chains"));
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t links = 1000000;
    if (argc > 2 || (argc == 2 && (links = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10))) < 10)) {
        std::fputs("Usage: bench_link_chains [LINKS]  (LINKS at least 10)\n", stderr);
        return 2;
    }
    return bench::run_guarded([&] {
        bench::Figures tenth = run_size(links / 10);
        bench::Figures full = run_size(links);
        double ratio = tenth.seconds > 0 ? full.seconds / tenth.seconds : 0;
        bool within = tenth.ok && full.ok && ratio <= RATIO_LIMIT;
        fmt::print("wall time ratio full/tenth: {:.2f} (limit {}): {}\n", ratio, RATIO_LIMIT,
                   within ? "within" : "EXCEEDED");
        return within ? 0 : 1;
    });
}
