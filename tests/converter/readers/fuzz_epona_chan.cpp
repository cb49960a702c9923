// Fuzz target: chan.db of the Epona/Anope reader.
#include "tests/converter/readers/epona_fuzz.hpp"

namespace {

// Nicknames that the sample channels name, one of them forbidden.
void add_nicks() {
    for (const char* n : {"Alice", "Bob", "Carol", "dave", "DaveW", "Owner"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(n, ng);
    }
    nick_create("Spammer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    epona_fuzz::run("chan.db", data, size, add_nicks, epona_load_chan);
    return 0;
}
