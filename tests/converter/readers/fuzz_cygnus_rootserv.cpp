// Hostile rootserv.db text must be rejected cleanly or give mask records
// the writer can handle.
#include "converter/readers/cygnus.hpp"
#include "tests/converter/readers/cygnus_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cygnus_fuzz;
    fix_clock();
    store_reset();
    std::vector<char> buffer;
    FilePtr f = stream_of(data, size, buffer);
    if (!f) return 0;
    tolerate_rejection([&] { cygnus_read_rootserv(f.get(), "rootserv.db", sink()); });
    finish_conversion();
    return 0;
}
