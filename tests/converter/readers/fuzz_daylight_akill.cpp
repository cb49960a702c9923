// Fuzz target: akill.db (Daylight) of the Daylight and IRCS 1.2 reader.
#include "tests/converter/readers/daylight_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    daylight_fuzz::run(data, size, nullptr, [](DbFile& f, DaylightVariant variant) {
        (void)variant;  // one layout for both
        daylight_read_akill(f);
    });
    return 0;
}
