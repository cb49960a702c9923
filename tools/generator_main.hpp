// The command line that the data generators share:
//   <name> sample [VARIANT] DIR                  the package's sample network
//   <name> bulk [VARIANT] DIR COUNT CHANNELS     a large generated network
// and the count argument and the fatal-error exit of every generator.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "converter/errors.hpp"

namespace tools {

/// Parses a whole argument as a decimal count of at most 2^32 - 1.
inline bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

/// Runs `body`, which returns the exit status or nothing when the command
/// line did not match; a write error gives status 1 with its message.
template <class Body>
std::optional<int> run_writing(Body body) {
    try {
        return body();
    } catch (const FatalError& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}

/// `sample DIR` or `bulk DIR COUNT CHANNELS` (COUNT above 0), the `given`
/// words after the command at `args`; nothing when they do not match.
template <class WriteSample, class WriteBulk>
std::optional<int> sample_or_bulk(const std::string& command, int given, char** args, WriteSample write_sample,
                                  WriteBulk write_bulk) {
    return run_writing([&]() -> std::optional<int> {
        if (command == "sample" && given == 1) {
            write_sample(std::string(args[0]));
            return 0;
        }
        std::uint32_t count = 0, channels = 0;
        if (command == "bulk" && given == 3 && parse_count(args[1], count) && parse_count(args[2], channels) &&
            count > 0) {
            write_bulk(std::string(args[0]), count, channels);
            return 0;
        }
        return std::nullopt;
    });
}

/// Runs the generator's command line; `count_name` names the first count in
/// the usage text. Exit status 0, 1 on a write error, 2 on a usage error.
template <class WriteSample, class WriteBulk>
int generator_main(int argc, char** argv, const char* name, const char* count_name, WriteSample write_sample,
                   WriteBulk write_bulk) {
    std::string command = argc >= 2 ? argv[1] : "";
    if (auto status = sample_or_bulk(command, argc - 2, argv + 2, write_sample, write_bulk)) return *status;
    fmt::print(stderr, "Usage: {0} sample DIR\n       {0} bulk DIR {1} CHANNELS\n", name, count_name);
    return 2;
}

/// The same with a variant word before DIR (`variants` lists them for the
/// usage text, "a|b"); `parse_variant` gives an optional variant,
/// `write_sample(dir, variant)`, `write_bulk(dir, variant, count, channels)`.
template <class ParseVariant, class WriteSample, class WriteBulk>
int variant_generator_main(int argc, char** argv, const char* name, const char* variants, const char* count_name,
                           ParseVariant parse_variant, WriteSample write_sample, WriteBulk write_bulk) {
    auto variant = argc >= 4 ? parse_variant(std::string(argv[2])) : std::nullopt;
    if (variant) {
        auto status = sample_or_bulk(
            argv[1], argc - 3, argv + 3, [&](const std::string& dir) { write_sample(dir, *variant); },
            [&](const std::string& dir, std::uint32_t count, std::uint32_t channels) {
                write_bulk(dir, *variant, count, channels);
            });
        if (status) return *status;
    }
    fmt::print(stderr, "Usage: {0} sample {1} DIR\n       {0} bulk {1} DIR {2} CHANNELS\n", name, variants,
               count_name);
    return 2;
}

}  // namespace tools
