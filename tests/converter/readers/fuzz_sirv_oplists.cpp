// Fuzz target: the operator lists of the SirvNET and Auspice readers; the
// first byte picks os_sa.db, admin.db or os_sop.db.
#include "tests/converter/readers/sirv_fuzz.hpp"

namespace {

void load_list(const std::string& dir, SirvFamily pick, std::FILE* diag) {
    switch (pick) {
        case SirvFamily::sirv: sirv_load_os_sa(dir, diag); break;
        case SirvFamily::auspice: auspice_load_admin(dir, diag); break;
        case SirvFamily::bolivia: sirv_load_os_sop(dir, diag); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sirv_fuzz::run({{"os_sa.db", "admin.db", "os_sop.db"}}, data, size, sirv_fuzz::add_sample_nicks, load_list);
    return 0;
}
