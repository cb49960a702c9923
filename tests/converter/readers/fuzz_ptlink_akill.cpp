// Fuzz target: akill.db of the PTlink reader.
#include "tests/converter/readers/ptlink_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_fuzz::run("akill.db", data, size, nullptr, [](const std::string& dir, std::FILE* diag) {
        ptlink_load_akill(dir, diag);
    });
    return 0;
}
