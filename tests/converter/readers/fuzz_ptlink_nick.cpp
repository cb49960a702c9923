// Fuzz target: nick.db of the PTlink reader.
#include "tests/converter/readers/ptlink_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_fuzz::run("nick.db", data, size, nullptr, ptlink_fuzz::load_nick);
    return 0;
}
