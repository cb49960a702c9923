// Conversion speed and memory of the trircd 4.26 reader on generated data
// (see reader_bench.hpp and bench/README.md).
//   bench_trircd [NICKS CHANNELS]     default 1000000 100000
#include "bench/converter/reader_bench.hpp"
#include "converter/readers/trircd.hpp"
#include "testdata/trircd_samples.hpp"

int main(int argc, char** argv) {
    return reader_bench::main(argc, argv, "bench_trircd", "nicknames", trircd_write_bulk, trircd_load);
}
