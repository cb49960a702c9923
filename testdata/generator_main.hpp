// The command line that every data generator of tools/ shares:
//   NAME sample DIR                 the sample network
//   NAME bulk DIR NICKS CHANNELS    a large generated network
#pragma once

#include <cstdint>
#include <string>

struct GeneratorCommands {
    const char* name;                        // for the usage text
    const char* bulk_unit;                   // what the first count counts, upper case
    void (*sample)(const std::string& dir);  // writes the sample network
    void (*bulk)(const std::string& dir, std::uint32_t count, std::uint32_t channels);
};

/// Runs one command; returns the exit status (2 for a usage error, 1 when a
/// file could not be written).
int generator_main(int argc, char** argv, const GeneratorCommands& commands);
