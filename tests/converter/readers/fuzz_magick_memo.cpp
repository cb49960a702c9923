// Fuzz target: memo.db of the Magick/Wrecked reader.
#include "tests/converter/readers/magick_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    magick_fuzz::run("memo.db", data, size, magick_fuzz::add_nicks, magick_read_memo);
    return 0;
}
