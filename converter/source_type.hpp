// One entry of the table of source packages the converter can read.
#pragma once

#include <span>
#include <string>
#include <vector>

/// Reader options: the program name first, then every option the driver
/// passed through, in command-line order.
using ReaderOptions = std::vector<std::string>;

struct SourceType {
    const char* name;
    /// Recognises the package in an absolute directory path: a static
    /// description of package and version, or nullptr. Prints nothing,
    /// changes nothing.
    const char* (*detect)(const std::string& dir);
    /// Loads the package's files into the store; throws FatalError or
    /// UsageError on input it cannot use.
    void (*load)(const std::string& dir, int verbosity, const ReaderOptions& options);
};

/// The source types in their fixed (alphabetical) order.
std::span<const SourceType> source_types();

/// The error a reader raises for an option it does not know.
[[noreturn]] void reject_option(const std::string& option);
