// Fuzz target: sgline.db in both layouts (sqline.db and szline.db share them).
#include "tests/converter/readers/trircd_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("sgline.db", data, size, nullptr);
    return 0;
}
