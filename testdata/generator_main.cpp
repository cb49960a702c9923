/*
 * Maps the command line to one of two callbacks supplied by the calling generator, and the result
 * to an exit status. Arguments that match neither form fall through to the usage text.
 */
#include "testdata/generator_main.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "converter/errors.hpp"

namespace {

int usage(const GeneratorCommands& c) {
    fmt::print(stderr, "Usage: {0} sample DIR\n       {0} bulk DIR {1} CHANNELS\n", c.name, c.bulk_unit);
    return 2;
}

bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // Rejects an empty string and trailing junk such as 12x. The upper bound matters where
    // unsigned long has 64 bits: 4294967296 is refused instead of being cut to 0.
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int generator_main(int argc, char** argv, const GeneratorCommands& commands) {
    if (argc < 3) return usage(commands);
    std::string command = argv[1];
    try {
        if (command == "sample" && argc == 3) {
            commands.sample(argv[2]);
            return 0;
        }
        std::uint32_t count = 0, channels = 0;
        if (command == "bulk" && argc == 5 && parse_count(argv[3], count) && parse_count(argv[4], channels) &&
            count > 0) {
            commands.bulk(argv[2], count, channels);
            return 0;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return usage(commands);
}
