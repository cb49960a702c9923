// Fuzz target: exception.db.
#include "tests/converter/readers/trircd_fuzz.hpp"

// Hands the input to the shared runner with no nicknames or channels preloaded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("exception.db", data, size, nullptr);
    return 0;
}
