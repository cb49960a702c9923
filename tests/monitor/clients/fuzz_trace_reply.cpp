// Arbitrary TRACE lines (and exits of the clients they add) through the
// TRACE collection and the client tables, checking the table invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/clients/table_keys.hpp"
#include "monitor/clients/trace_reply.hpp"
#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/core/state.hpp"

namespace {

/// Aborts unless every node count, link count and index agrees.
void check_invariants() {
    std::size_t records_seen = 0;
    for (int id = 0; id < TABLE_COUNT; ++id) {
        std::size_t nodes = 0;
        for (UserLink* head : table(static_cast<table_id>(id)).buckets)
            for (UserLink* n = head; n; n = n->next) {
                ++nodes;
                if (n->user->nodes[id] != n) std::abort();
            }
        if (nodes != table(static_cast<table_id>(id)).node_count) std::abort();
    }
    user_tables().by_host.for_each_key([&](UserEntry& newest) {
        if (user_tables().by_host.find(newest.host.view()) != &newest) std::abort();
        for (UserEntry* e = &newest; e; e = e->older_same_host) {
            ++records_seen;
            // A host group holds the writings of one name as a ban names it
            // (case ignored, an address in any of its forms).
            if (!same_named_host(e->host.view(), newest.host.view())) std::abort();
            if (e->older_same_host && e->older_same_host->newer_same_host != e) std::abort();
            int links = 0;
            for (UserLink* n : e->nodes) links += n != nullptr;
            if (links != e->link_count || links == 0) std::abort();
        }
    });
    if (records_seen != user_tables().record_count) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& s = state();
    s.config.server_host = "irc.test";
    s.link.own_nick = "mon";
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        s.link.trace_in_progress = true;
        std::vector<std::string> argv = split_arguments("irc.test", "205", line);
        handle_trace_reply(argv);
        // A line led by "-" also asks for the exit of a client made up of
        // its fields, found or not.
        if (!line.empty() && line.front() == '-') {
            std::vector<std::string> again = split_arguments("irc.test", "205", line.substr(1));
            UserEntry probe{};
            if (again.size() > 5) {
                probe.host.assign(again[5]);
                probe.user.assign(again.size() > 6 ? again[6] : "");
                probe.nick.assign(again[4]);
                remove_user(probe);
            }
        }
        check_invariants();
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    // Exits for everything added, as the exit notices would bring them.
    while (user_tables().by_host.size() > 0) {
        UserEntry* e = nullptr;
        user_tables().by_host.for_each_key([&](UserEntry& newest) { e = &newest; });
        UserEntry probe = *e;
        remove_user(probe);
        check_invariants();
    }
    init_user_tables();
    return 0;
}
