// Client tables at network size: fills the tables from TRACE lines (through
// the parser), then runs connect and exit events against them, at 10^4 and
// at 10^6 clients. Hosts share their first four characters in a few hundred
// patterns, as dial-up pools do, so bucket chains grow long. A share of the
// clients (third argument, in percent) can be IPv6 clients whose host is
// their address.
//
// Connect and exit events are given to the tables as the records that the
// "Client connecting" and "Client exiting" notices carry; the connect-time
// checks installed here walk the clients of the same host and the same
// class-C network the way the clone checks do.
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/core/state.hpp"

namespace {

constexpr int PATTERNS = 300;
std::size_t walked = 0;  // records the checks looked at, so they are not optimised away

/// The fields of client number `id`.
struct client_fields {
    std::string nick, user, host, ip;
};

/// Percentage of clients that connect over IPv6 (third argument).
unsigned ipv6_share = 0;

client_fields fields_of(unsigned id) {
    if (id % 100 < ipv6_share) {
        // No reverse DNS, as is common for IPv6: the host is the address,
        // so all of them share the first four characters "2001". Four
        // clients per /64 at every size.
        const unsigned net = id / 4;
        std::string ip = fmt::format("2001:db8:{:x}:{:x}::{:x}", net >> 16, net & 0xFFFF, 0x100 + id % 4);
        return {fmt::format("n{:x}", id).substr(0, 9), fmt::format("~u{}", id % 50000), ip, ip};
    }
    const unsigned p = id % PATTERNS;
    // Four leading characters per pattern: "dl" and two letters.
    const std::string prefix{'d', 'l', static_cast<char>('a' + p / 26), static_cast<char>('a' + p % 26)};
    return {fmt::format("n{:x}", id).substr(0, 9), fmt::format("~u{}", id % 50000),
            fmt::format("{}{}.dialup{}.example.net", prefix, id, id % 40),
            // Four clients per class-C network at every size.
            fmt::format("{}.{}.{}.{}", 10 + (id / 4 >> 16), (id / 4 >> 8) & 255, id / 4 & 255, id % 4)};
}

UserEntry record_of(const client_fields& f) {
    UserEntry e{};
    e.nick.assign(f.nick);
    e.user.assign(f.user);
    e.host.assign(f.host);
    e.ip.assign(f.ip);
    e.class_name.assign("users");
    e.gecos.assign("dial-up user");
    return e;
}

/// Adds clients first..last-1 through TRACE lines.
void trace_fill(unsigned first, unsigned last, std::vector<unsigned>& live) {
    state().link.trace_in_progress = true;
    for (unsigned id = first; id < last; ++id) {
        const client_fields f = fields_of(id);
        parse_line(fmt::format(":irc.test 205 mon User users {}[{}@{}] ({}) 0 0", f.nick, f.user, f.host, f.ip));
        live.push_back(id);
    }
    parse_line(":irc.test 209 mon Class users 1");
}

/// `events` connect and exit events (alternating, each exit of a client
/// picked at random); returns the nanoseconds per event.
double churn_once(unsigned& next_id, std::vector<unsigned>& live, std::size_t events, std::mt19937& rng) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < events / 2; ++i) {
        const unsigned id = next_id++;
        add_user(record_of(fields_of(id)), false);
        live.push_back(id);
        std::uniform_int_distribution<std::size_t> pick(0, live.size() - 1);
        const std::size_t k = pick(rng);
        remove_user(record_of(fields_of(live[k])));
        live[k] = live.back();
        live.pop_back();
    }
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / static_cast<double>(events);
}

/// The events in ROUNDS equal rounds; the fastest round's time per event,
/// so that other load on the machine disturbs the figure less.
constexpr int ROUNDS = 5;
double churn(unsigned& next_id, std::vector<unsigned>& live, std::size_t events, std::mt19937& rng) {
    double best = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        const double ns = churn_once(next_id, live, events / ROUNDS, rng);
        if (r == 0 || ns < best) best = ns;
    }
    return best;
}

/// Bytes the C library has handed out, small blocks and mapped ones.
std::size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t big = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    const std::size_t small = 10'000;
    const std::size_t events = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1'000'000;
    ipv6_share = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
    if (big <= small || ipv6_share > 100) {
        fmt::print(stderr, "usage: {} [clients > {}] [events] [IPv6 percent]\n", argv[0], small);
        return 1;
    }

    auto& s = state();
    s.config.server_host = "irc.test";
    s.link.own_nick = "mon";
    init_message_handlers();
    init_user_tables();
    user_tables().checks.host_clones = [](std::string_view host) {
        const std::int32_t now = static_cast<std::int32_t>(state().now);
        for_each_with_host(host, [&](UserEntry& e) { walked += now - e.connect_time <= 30; });
    };
    user_tables().checks.ip_clones = [](std::string_view ip_class) {
        const std::int32_t now = static_cast<std::int32_t>(state().now);
        for_each_with_ip_class(ip_class, [&](UserEntry& e) { walked += now - e.connect_time <= 30; });
    };

    std::mt19937 rng(20021229);
    std::vector<unsigned> live;
    live.reserve(big + 16);
    const std::size_t heap_empty = heap_in_use();

    trace_fill(0, static_cast<unsigned>(small), live);
    const std::size_t small_clients = user_tables().record_count;
    unsigned next_id = static_cast<unsigned>(big);
    const double small_ns = churn(next_id, live, events, rng);

    const std::size_t before_fill = user_tables().record_count;
    const auto t0 = std::chrono::steady_clock::now();
    trace_fill(static_cast<unsigned>(small), static_cast<unsigned>(big), live);
    const double fill_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(user_tables().record_count - before_fill);
    const std::size_t heap_full = heap_in_use();
    const std::size_t clients = user_tables().record_count;
    const double big_ns = churn(next_id, live, events, rng);

    std::size_t longest = 0;
    for (UserLink* head : table(HOST_TABLE).buckets) {
        std::size_t n = 0;
        for (UserLink* l = head; l; l = l->next) ++n;
        longest = std::max(longest, n);
    }
    fmt::print("clients from TRACE: {} ({:.0f} ns per TRACE line), {}% of them IPv6\n", clients, fill_ns,
               ipv6_share);
    fmt::print("connect and exit events per size: {} (fastest of {} rounds)\n", events, ROUNDS);
    fmt::print("time per event at {:>8} clients: {:.0f} ns\n", small_clients, small_ns);
    fmt::print("time per event at {:>8} clients: {:.0f} ns\n", clients, big_ns);
    fmt::print("ratio: {:.2f}\n", big_ns / small_ns);
    fmt::print("memory per client: {:.0f} bytes of heap (record {} + 4 nodes of {} + index entries)\n",
               static_cast<double>(heap_full - heap_empty) / static_cast<double>(clients), sizeof(UserEntry),
               sizeof(UserLink));
    fmt::print("longest host_table chain: {}\n", longest);
    fmt::print("(the checks looked at {} records)\n", walked);
    init_user_tables();
    return 0;
}
