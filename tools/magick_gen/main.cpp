// magick_gen: writes Magick 1.4 / Wrecked 1.2 data directories for tests,
// examples and measurements.
//   magick_gen sample magick|wrecked DIR                 the sample network
//                                                        (examples/magick, examples/wrecked)
//   magick_gen bulk magick|wrecked DIR NICKS CHANNELS    a large generated network
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/errors.hpp"
#include "testdata/magick_samples.hpp"
#include "tools/count_argument.hpp"

namespace {

int usage() {
    std::fputs(
        "Usage: magick_gen sample magick|wrecked DIR\n"
        "       magick_gen bulk magick|wrecked DIR NICKS CHANNELS\n",
        stderr);
    return 2;
}

bool parse_layout(const std::string& text, std::uint32_t& layout) {
    if (text == "magick")
        layout = MAGICK_LAYOUT;
    else if (text == "wrecked")
        layout = WRECKED_LAYOUT;
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t layout = 0;
    if (argc < 4 || !parse_layout(argv[2], layout)) return usage();
    std::string command = argv[1];
    try {
        if (command == "sample" && argc == 4) {
            magick_write(argv[3], magick_sample(layout));
            return 0;
        }
        std::uint32_t nicks = 0, channels = 0;
        if (command == "bulk" && argc == 6 && parse_count(argv[4], nicks) &&
            parse_count(argv[5], channels) && nicks > 0) {
            magick_write_bulk(argv[3], layout, nicks, channels);
            return 0;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return usage();
}
