// trircd_gen: writes trircd 4.26 data directories for tests, examples and
// measurements.
//   trircd_gen sample DIR                 the sample network (examples/trircd)
//   trircd_gen bulk DIR NICKS CHANNELS    a large generated network
#include "testdata/trircd_samples.hpp"
#include "tools/generator_main.hpp"

int main(int argc, char** argv) {
    return tools::generator_main(
        argc, argv, "trircd_gen", "NICKS", [](const std::string& dir) { trircd_write(dir, trircd_sample()); },
        trircd_write_bulk);
}
