// ptlink_gen: writes PTlink data directories for tests, examples and
// measurements.
//   ptlink_gen sample DIR                 the sample network (examples/ptlink)
//   ptlink_gen bulk DIR NICKS CHANNELS    a large generated network
#include "testdata/ptlink_samples.hpp"
#include "tools/generator_main.hpp"

int main(int argc, char** argv) {
    return tools::generator_main(
        argc, argv, "ptlink_gen", "NICKS", [](const std::string& dir) { ptlink_write(dir, ptlink_sample()); },
        ptlink_write_bulk);
}
