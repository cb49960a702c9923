// The command line that the data generators share:
//   <name> sample DIR                  the package's sample network
//   <name> bulk DIR COUNT CHANNELS     a large generated network
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/errors.hpp"

namespace tools {

inline bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

/// Runs the generator's command line; `count_name` names the first count in
/// the usage text. Exit status 0, 1 on a write error, 2 on a usage error.
template <class WriteSample, class WriteBulk>
int generator_main(int argc, char** argv, const char* name, const char* count_name, WriteSample write_sample,
                   WriteBulk write_bulk) {
    std::string command = argc >= 3 ? argv[1] : "";
    try {
        if (command == "sample" && argc == 3) {
            write_sample(std::string(argv[2]));
            return 0;
        }
        std::uint32_t count = 0, channels = 0;
        if (command == "bulk" && argc == 5 && parse_count(argv[3], count) && parse_count(argv[4], channels) &&
            count > 0) {
            write_bulk(std::string(argv[2]), count, channels);
            return 0;
        }
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    fmt::print(stderr, "Usage: {0} sample DIR\n       {0} bulk DIR {1} CHANNELS\n", name, count_name);
    return 2;
}

}  // namespace tools
