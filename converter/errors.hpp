// How the converter ends on errors. Fatal errors are thrown and printed by
// the driver, so that nothing below main ends the process and fuzz targets
// can catch them.
#pragma once

#include <stdexcept>
#include <string>

/// A fatal error: the message (ending with a newline) is printed on standard
/// error and the program ends with status 1.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A fatal usage error: the message, then the usage text, then status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Makes every failed allocation print "Out of memory\n" and end the program
/// with status 1.
void install_out_of_memory_handler();

/// Prints a warning (a complete message, newline included) on standard error.
void warning(const std::string& message);
