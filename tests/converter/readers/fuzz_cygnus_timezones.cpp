// A hostile time-zone file must give a table (possibly empty) whose lookups
// are safe for any index a nickname line may carry.
#include <climits>

#include "converter/readers/cygnus.hpp"
#include "tests/converter/readers/cygnus_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cygnus_fuzz;
    std::vector<char> buffer;
    FilePtr f = stream_of(data, size, buffer);
    if (!f) return 0;
    TimeZoneTable table = builtin_timezones();
    timezone_file_read(f.get(), "zones", table, sink());
    bool in_range = true;
    for (long index : {LONG_MIN, -1L, 0L, 1L, 2L, 74L, table.count, table.count + 1, LONG_MAX}) {
        timezone_lookup(table, index, in_range);
    }
    return 0;
}
