// epona_gen: writes Epona/Anope data directories for tests, examples and
// measurements.
//   epona_gen sample DIR                 the sample network (examples/anope)
//   epona_gen bulk DIR GROUPS CHANNELS   a large generated network
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/errors.hpp"
#include "tools/count_argument.hpp"
#include "testdata/epona_samples.hpp"

namespace {

int usage() {
    std::fputs("Usage: epona_gen sample DIR\n       epona_gen bulk DIR GROUPS CHANNELS\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string command = argv[1];
    try {
        if (command == "sample" && argc == 3) {
            epona_write(argv[2], epona_sample());
            return 0;
        }
        std::uint32_t groups = 0, channels = 0;
        if (command == "bulk" && argc == 5 && parse_count(argv[3], groups) && parse_count(argv[4], channels) &&
            groups > 0) {
            epona_write_bulk(argv[2], groups, channels);
            return 0;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return usage();
}
