// Fuzz target: oper.db, read against the sample's nicknames.
#include "tests/converter/readers/trircd_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trircd_fuzz::run("oper.db", data, size, trircd_fuzz::add_nicks);
    return 0;
}
