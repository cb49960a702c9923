// epona_gen: writes Epona/Anope data directories for tests, examples and
// measurements.
//   epona_gen sample DIR                 the sample network (examples/anope)
//   epona_gen bulk DIR GROUPS CHANNELS   a large generated network
#include "testdata/epona_samples.hpp"
#include "tools/generator_main.hpp"

int main(int argc, char** argv) {
    return tools::generator_main(
        argc, argv, "epona_gen", "GROUPS", [](const std::string& dir) { epona_write(dir, epona_sample()); },
        epona_write_bulk);
}
