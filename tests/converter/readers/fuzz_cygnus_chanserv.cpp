// Hostile chanserv.db text, read against a few registered nicknames, must
// be rejected cleanly or give a store the writer can handle.
#include <cstring>

#include "converter/readers/cygnus.hpp"
#include "tests/converter/readers/cygnus_fuzz_support.hpp"

namespace {

// Nicknames the seeds refer to: two groups with links, one without a group
// and one forbidden.
constexpr const char nicknames[] =
    "NV 3\n"
    "NI Alpha pw 1 2 0 0 0 10 0 0 a@h R\nLN Alpha2 Alpha3\n"
    "NI Beta pw 1 2 0 0 0 10 0 0 b@h R\nLN Beta2\n"
    "NI Gamma pw 1 2 0 0 0 10 0 0 g@h R\n"
    "NI Banned pw 1 2 0 0 0 10 0 0 x@h R\n";

void load_nicknames() {
    using namespace cygnus_fuzz;
    std::vector<char> buffer;
    FilePtr f =
        stream_of(reinterpret_cast<const std::uint8_t*>(nicknames), std::strlen(nicknames), buffer);
    cygnus_read_nickserv(f.get(), "nickserv.db", cygnus_parse_options({"fuzz"}, sink()), sink());
    nick_find("Banned")->status |= NS_FORBIDDEN;
    nick_create("Orphan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cygnus_fuzz;
    fix_clock();
    store_reset();
    load_nicknames();
    std::vector<char> buffer;
    FilePtr f = stream_of(data, size, buffer);
    if (!f) return 0;
    tolerate_rejection([&] { cygnus_read_chanserv(f.get(), "chanserv.db", sink()); });
    finish_conversion();
    return 0;
}
