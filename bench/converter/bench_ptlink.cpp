// Conversion speed and memory of the PTlink reader on generated data (see
// reader_bench.hpp and bench/README.md).
//   bench_ptlink [NICKS CHANNELS]     default 1000000 100000
#include "bench/converter/reader_bench.hpp"
#include "converter/readers/ptlink.hpp"
#include "testdata/ptlink_samples.hpp"

int main(int argc, char** argv) {
    return reader_bench::main(argc, argv, "bench_ptlink", "nicknames", ptlink_write_bulk, ptlink_load);
}
