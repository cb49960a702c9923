// Fuzz target: nick.db, the nicknames and their links.
#include "tests/converter/readers/trircd_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("nick.db", data, size, nullptr);
    return 0;
}
