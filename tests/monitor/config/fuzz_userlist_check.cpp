// Any bytes as a userlist file for `noctua -t`: never a crash, and every
// problem names a line of the file (0 only for the file as a whole).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "monitor/config/config_check.hpp"

namespace {

const std::string& scratch_path() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-userlist-check-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/userlist.cf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const auto problems = scan_userlist_file(scratch_path());
    const int lines = static_cast<int>(std::count(data, data + size, '\n')) + 1;
    for (const auto& p : problems)
        if (p.line < 1 || p.line > lines || p.text.empty()) std::abort();
    return 0;
}
