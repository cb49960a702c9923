// daylight_gen: writes Daylight and IRCS 1.2 data directories for tests,
// examples and measurements.
//   daylight_gen sample daylight|ircs DIR                  the sample network (examples/daylight, examples/ircs)
//   daylight_gen bulk daylight|ircs DIR NICKS CHANNELS     a large generated network
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "converter/errors.hpp"
#include "testdata/daylight_samples.hpp"

namespace {

int usage() {
    std::fputs(
        "Usage: daylight_gen sample daylight|ircs DIR\n"
        "       daylight_gen bulk daylight|ircs DIR NICKS CHANNELS\n",
        stderr);
    return 2;
}

bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

std::optional<DaylightVariant> parse_variant(const std::string& name) {
    if (name == "daylight") return DaylightVariant::daylight;
    if (name == "ircs") return DaylightVariant::ircs;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string command = argv[1];
    std::optional<DaylightVariant> variant = parse_variant(argv[2]);
    if (!variant) return usage();
    try {
        if (command == "sample" && argc == 4) {
            daylight_write(argv[3], *variant == DaylightVariant::ircs ? ircs_sample() : daylight_sample());
            return 0;
        }
        std::uint32_t nicks = 0, channels = 0;
        if (command == "bulk" && argc == 6 && parse_count(argv[4], nicks) && parse_count(argv[5], channels) &&
            nicks > 0) {
            daylight_write_bulk(argv[3], *variant, nicks, channels);
            return 0;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return usage();
}
