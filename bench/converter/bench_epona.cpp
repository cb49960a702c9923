// Conversion speed and memory of the Epona/Anope reader on generated data
// (see child_conversion.hpp and bench/README.md).
//   bench_epona [GROUPS CHANNELS]     default 1000000 100000
#include "bench/converter/child_conversion.hpp"
#include "converter/readers/epona.hpp"
#include "testdata/epona_samples.hpp"

int main(int argc, char** argv) {
    return bench::single_layout_main(argc, argv, "bench_epona", "groups", epona_write_bulk, epona_load);
}
