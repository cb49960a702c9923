// Conversion speed and memory of the trircd 4.26 reader on generated data
// (see child_conversion.hpp and bench/README.md).
//   bench_trircd [NICKS CHANNELS]     default 1000000 100000
#include "bench/converter/child_conversion.hpp"
#include "converter/readers/trircd.hpp"
#include "testdata/trircd_samples.hpp"

int main(int argc, char** argv) {
    return bench::single_layout_main(argc, argv, "bench_trircd", "nicknames", trircd_write_bulk, trircd_load);
}
