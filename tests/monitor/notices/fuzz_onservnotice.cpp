// Server notices of the hybrid 6/7 and ratbox dialect (see
// notice_fuzzing.hpp). Bit 1 of the option byte picks server version 7 or 6.
#include "tests/monitor/notices/notice_fuzzing.hpp"

namespace {

server_kind hybrid_kind(std::uint8_t options) { return server_kind{true, (options & 2) ? 7 : 6}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_one_notice(hybrid_dialect, "fuzz_onservnotice", hybrid_kind, data, size);
}
