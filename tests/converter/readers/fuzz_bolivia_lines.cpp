// Fuzz target: Bolivia's line-ban lists; the first byte picks gline.db,
// qline.db or zline.db.
#include "tests/converter/readers/sirv_fuzz.hpp"

namespace {

void load_lines(const std::string& dir, SirvFamily pick, std::FILE* diag) {
    switch (pick) {
        case SirvFamily::sirv: bolivia_load_gline(dir, diag); break;
        case SirvFamily::auspice: bolivia_load_qline(dir, diag); break;
        case SirvFamily::bolivia: bolivia_load_zline(dir, diag); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sirv_fuzz::run({{"gline.db", "qline.db", "zline.db"}}, data, size, nullptr, load_lines);
    return 0;
}
