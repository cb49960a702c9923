// daylight_gen: writes Daylight and IRCS 1.2 data directories for tests,
// examples and measurements.
//   daylight_gen sample daylight|ircs DIR                  the sample network (examples/daylight, examples/ircs)
//   daylight_gen bulk daylight|ircs DIR NICKS CHANNELS     a large generated network
#include <optional>
#include <string>

#include "testdata/daylight_samples.hpp"
#include "tools/generator_main.hpp"

namespace {

std::optional<DaylightVariant> parse_variant(const std::string& name) {
    if (name == "daylight") return DaylightVariant::daylight;
    if (name == "ircs") return DaylightVariant::ircs;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::variant_generator_main(
        argc, argv, "daylight_gen", "daylight|ircs", "NICKS", parse_variant,
        [](const std::string& dir, DaylightVariant variant) {
            daylight_write(dir, variant == DaylightVariant::ircs ? ircs_sample() : daylight_sample());
        },
        daylight_write_bulk);
}
