// Fuzz target: clone.db of the Magick/Wrecked reader.
#include "tests/converter/readers/magick_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    magick_fuzz::run("clone.db", data, size, nullptr, magick_read_clone);
    return 0;
}
