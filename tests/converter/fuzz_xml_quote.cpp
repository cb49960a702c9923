// Escaping arbitrary bytes never overruns the escaping area, never leaves a
// raw markup or control byte in the result, cuts only past the limit, and
// gives what escaping byte by byte gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/xml_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] { return std::freopen("/dev/null", "w", stderr) != nullptr; }();
    (void)quiet;
    std::string_view out = xml_quotebuf(data, size);
    if (out.size() > 6144) std::abort();
    for (char c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '<' || c == '>') std::abort();
    }
    // Up to 1000 bytes (at most 6000 characters) nothing is cut, and every
    // byte before the trailing NULs gives at least one character.
    std::size_t kept = size;
    while (kept > 0 && data[kept - 1] == 0) --kept;
    if (size <= 1000 && out.size() < kept) std::abort();
    // The same as escaping byte by byte, cut where that would cut.
    std::string expected;
    for (std::size_t i = 0; i < kept && expected.size() <= 6138; ++i) {
        unsigned char b = data[i];
        if (b < 0x20 || b > 0x7E) {
            expected += "&#" + std::to_string(b) + ";";
        } else if (b == '<') {
            expected += "&lt;";
        } else if (b == '>') {
            expected += "&gt;";
        } else if (b == '&') {
            expected += "&amp;";
        } else {
            expected += static_cast<char>(b);
        }
    }
    if (out != expected) std::abort();
    return 0;
}
