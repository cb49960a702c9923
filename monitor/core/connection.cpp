// The connection list and line assembly.
#include "monitor/core/connection.hpp"

#include <algorithm>

#include "monitor/core/state.hpp"

connection* make_connection(record_use use) {
    auto& list = state().connections;
    const int limit = use == record_use::untrusted ? list.maximum - CONNECTIONS_RESERVED : list.maximum;
    if (list.count + 1 > limit) return nullptr;
    ++list.count;
    list.live.push_back(std::make_unique<connection>());
    return list.live.back().get();
}

void close_connection(connection& conn) {
    auto& s = state();
    auto& list = s.connections;
    auto it = std::find_if(list.live.begin(), list.live.end(),
                           [&](const auto& p) { return p.get() == &conn; });
    if (it == list.live.end()) return;
    conn.fd.reset();
    conn.kind = KIND_FREE;
    if (s.link.server == &conn) s.link.server = nullptr;
    --list.count;
    list.closed.push_back(std::move(*it));
    list.live.erase(it);
}

void reap_closed_connections() { state().connections.closed.clear(); }

void init_connections() {
    auto& list = state().connections;
    list.live.clear();
    list.closed.clear();
    list.count = 0;
    list.maximum = CONNECTION_MAXIMUM;
    state().link.server = nullptr;
}

std::string_view current_line(const connection& conn) { return std::string_view(conn.buffer.data()); }

void extract_line(connection& conn, std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            const bool empty = conn.fill == 0;
            conn.buffer[static_cast<std::size_t>(conn.fill)] = '\0';
            conn.fill = 0;
            while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) ++i;
            // An empty line carries nothing; it also appears when a CR LF
            // pair is split over two reads.
            if (empty) continue;
            if (!conn.read || conn.kind == KIND_FREE) return;
            conn.read(conn);
            // The callback may have closed the connection or taken its
            // line callback away; the rest of this read is then lost.
            if (conn.kind == KIND_FREE || !conn.read) return;
            continue;
        }
        conn.buffer[static_cast<std::size_t>(conn.fill++)] = c;
        ++i;
        if (conn.fill >= LINE_LIMIT) {
            conn.fill = 0;
            return;
        }
    }
}
