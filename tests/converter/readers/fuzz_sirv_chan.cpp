// Fuzz target: chan.db of the SirvNET, Auspice and Bolivia reader.
#include "tests/converter/readers/sirv_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sirv_fuzz::run("chan.db", data, size, sirv_fuzz::add_sample_nicks, sirv_load_chan);
    return 0;
}
