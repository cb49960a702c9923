// Conversion speed and memory of the PTlink reader on generated data (see
// child_conversion.hpp and bench/README.md).
//   bench_ptlink [NICKS CHANNELS]     default 1000000 100000
#include "bench/converter/child_conversion.hpp"
#include "converter/readers/ptlink.hpp"
#include "testdata/ptlink_samples.hpp"

int main(int argc, char** argv) {
    return bench::single_layout_main(argc, argv, "bench_ptlink", "nicknames", ptlink_write_bulk, ptlink_load);
}
