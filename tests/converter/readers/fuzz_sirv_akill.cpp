// Fuzz target: akill.db of the SirvNET, Auspice and Bolivia reader.
#include "tests/converter/readers/sirv_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sirv_fuzz::run("akill.db", data, size, nullptr, sirv_load_akill);
    return 0;
}
