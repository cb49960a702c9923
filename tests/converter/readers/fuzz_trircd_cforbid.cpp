// Fuzz target: cforbid.db, read against the sample's channels.
#include "tests/converter/readers/trircd_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("cforbid.db", data, size, trircd_fuzz::add_channels);
    return 0;
}
