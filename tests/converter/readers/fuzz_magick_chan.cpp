// Fuzz target: chan.db of the Magick/Wrecked reader.
#include "tests/converter/readers/magick_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    magick_fuzz::run("chan.db", data, size, magick_fuzz::add_nicks, magick_read_chan);
    return 0;
}
