// magick_gen: writes Magick 1.4 / Wrecked 1.2 data directories for tests,
// examples and measurements.
//   magick_gen sample magick|wrecked DIR                 the sample network
//                                                        (examples/magick, examples/wrecked)
//   magick_gen bulk magick|wrecked DIR NICKS CHANNELS    a large generated network
#include <cstdint>
#include <optional>
#include <string>

#include "testdata/magick_samples.hpp"
#include "tools/generator_main.hpp"

namespace {

std::optional<std::uint32_t> parse_layout(const std::string& text) {
    if (text == "magick") return MAGICK_LAYOUT;
    if (text == "wrecked") return WRECKED_LAYOUT;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::variant_generator_main(
        argc, argv, "magick_gen", "magick|wrecked", "NICKS", parse_layout,
        [](const std::string& dir, std::uint32_t layout) { magick_write(dir, magick_sample(layout)); },
        magick_write_bulk);
}
