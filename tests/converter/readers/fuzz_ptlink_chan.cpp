// Fuzz target: chan.db of the PTlink reader.
#include "tests/converter/readers/ptlink_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader_fuzz::run("chan.db", data, size, ptlink_fuzz::add_nicks, ptlink_fuzz::load_chan);
    return 0;
}
