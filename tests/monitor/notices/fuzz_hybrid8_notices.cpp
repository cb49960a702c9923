// Server notices of the hybrid 8 dialect (see notice_fuzzing.hpp).
#include "tests/monitor/notices/notice_fuzzing.hpp"

namespace {

server_kind hybrid8_kind(std::uint8_t) { return server_kind{true, 8}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_one_notice(hybrid8_dialect, "fuzz_hybrid8_notices", hybrid8_kind, data, size);
}
