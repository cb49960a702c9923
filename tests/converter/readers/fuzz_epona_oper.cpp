// Fuzz target: oper.db of the Epona/Anope reader.
#include "tests/converter/readers/epona_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    epona_fuzz::run("oper.db", data, size, nullptr, epona_load_oper);
    return 0;
}
