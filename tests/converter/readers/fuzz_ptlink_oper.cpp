// Fuzz target: oper.db of the PTlink reader.
#include "tests/converter/readers/ptlink_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_fuzz::run("oper.db", data, size, ptlink_fuzz::add_nicks, [](const std::string& dir, std::FILE* diag) {
        ptlink_load_oper(dir, diag);
    });
    return 0;
}
