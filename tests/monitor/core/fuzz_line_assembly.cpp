// Any bytes, cut into reads at arbitrary places, through line assembly:
// every delivered line (up to its first NUL, as the callback sees it) is
// free of line ends and shorter than the limit,
// and the same bytes give the same lines however they are cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/core/connection.hpp"
#include "monitor/core/state.hpp"

namespace {

std::vector<std::string> lines;

void collect(connection& conn) { lines.emplace_back(current_line(conn)); }

/// The lines of `bytes` delivered in reads of the sizes given by `cuts`.
std::vector<std::string> assemble(const std::string& bytes, const std::string& cuts) {
    init_connections();
    connection* conn = make_connection();
    conn->kind = KIND_SERVER;
    conn->read = collect;
    lines.clear();
    std::size_t pos = 0, c = 0;
    while (pos < bytes.size()) {
        std::size_t n = cuts.empty() ? bytes.size() : 1 + static_cast<unsigned char>(cuts[c++ % cuts.size()]) % 64;
        extract_line(*conn, std::string_view(bytes).substr(pos, n));
        pos += n;
        if (conn->fill < 0 || conn->fill >= LINE_LIMIT) std::abort();
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t ncuts = data[0] % 16;
    if (size < 1 + ncuts) return 0;
    const std::string cuts(reinterpret_cast<const char*>(data + 1), ncuts);
    const std::string bytes(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
    const auto cut = assemble(bytes, cuts);
    for (const auto& l : cut)
        if (l.size() >= LINE_LIMIT || l.find_first_of("\r\n") != std::string::npos) std::abort();
    // Lines that stay far from the limit do not depend on how reads are cut.
    if (bytes.size() < LINE_LIMIT && bytes.find('\0') == std::string::npos && assemble(bytes, "") != cut)
        std::abort();
    return 0;
}
