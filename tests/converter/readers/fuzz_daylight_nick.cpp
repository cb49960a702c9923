// Fuzz target: nick.db of the Daylight and IRCS 1.2 reader.
#include "tests/converter/readers/daylight_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    daylight_fuzz::run(data, size, nullptr, [](DbFile& f, DaylightVariant variant) {
        daylight_read_nick(f, variant, daylight_fuzz::discard());
    });
    return 0;
}
