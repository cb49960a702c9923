// Fuzz target: message.db of the Magick/Wrecked reader.
#include "tests/converter/readers/magick_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    magick_fuzz::run("message.db", data, size, nullptr, magick_read_message);
    return 0;
}
