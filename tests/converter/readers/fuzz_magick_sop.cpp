// Fuzz target: sop.db of the Magick/Wrecked reader.
#include "tests/converter/readers/magick_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    magick_fuzz::run("sop.db", data, size, magick_fuzz::add_nicks, magick_read_sop);
    return 0;
}
