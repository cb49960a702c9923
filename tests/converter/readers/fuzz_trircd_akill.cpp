// Fuzz target: akill.db (exclude.db has the same layout).
#include "tests/converter/readers/trircd_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("akill.db", data, size, nullptr);
    return 0;
}
