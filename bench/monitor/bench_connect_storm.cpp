// The monitor's CPU under a connect storm with its output paths in use:
// "Client connecting" notices of clone groups (four clients per host) and
// their exits through the IRC parser, so that every third connect of a
// host brings a clone report to the oper chats and the report channel.
// The server link and the chats are socket pairs whose far ends the
// benchmark reads as it goes; with "stalled" one more chat never reads, so
// that its output queue stays full. The clone action only warns, unless
// "kline" makes it K-line each host too, so that every report also passes
// the ban safety check against the whole tables; "vclone" K-lines with
// the virtual-host style (~*@*.domain) and gives every host group a
// domain of its own. With "masks" the checks of typed masks of each kind
// (wildcard domain, CIDR blocks) are timed with the tables full, through
// the indexes and by a walk of every client.
//
//   bench_connect_storm [CLIENTS [CHATS [stalled] [kline] [vclone] [masks]]]   (default 40000 4)
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/ban_safety.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/detect/detect_state.hpp"
#include "monitor/detect/init_detection.hpp"
#include "monitor/irc/irc_parser.hpp"
#include "monitor/irc/msg_handlers.hpp"
#include "monitor/irc/server_replies.hpp"
#include "monitor/notices/server_notices.hpp"

namespace {

/// One end of a socket pair as a connection of the monitor; the other end
/// is read (or not) by the benchmark.
struct pair_end {
    connection* conn = nullptr;
    int far = -1;
    pair_end(int kind, user_flags flags) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
        conn = make_connection();
        conn->fd.reset(fds[0]);
        conn->kind = kind;
        conn->flags = flags;
        far = fds[1];
    }
    ~pair_end() { ::close(far); }
    /// Reads what has arrived; returns the byte count.
    std::size_t drain() const {
        static char buf[1 << 16];
        std::size_t total = 0;
        ssize_t n;
        while ((n = ::read(far, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
        return total;
    }
};

/// A label of four letters that differs in its first letters from host to
/// host, so that the domains of the groups spread over the domain table.
std::string spread_label(int host) {
    std::string out;
    for (int i = 0; i < 4; ++i, host /= 26) out += static_cast<char>('a' + host % 26);
    return out;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int chats = argc > 2 ? std::atoi(argv[2]) : 4;
    bool stalled = false;
    bool kline = false;
    bool vclone = false;
    bool masks = false;
    for (int i = 3; i < argc; ++i) {
        stalled = stalled || std::strcmp(argv[i], "stalled") == 0;
        kline = kline || std::strcmp(argv[i], "kline") == 0;
        vclone = vclone || std::strcmp(argv[i], "vclone") == 0;
        masks = masks || std::strcmp(argv[i], "masks") == 0;
    }
    kline = kline || vclone;
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_connect_storm.{}", getpid());
    std::filesystem::create_directories(dir / "logs");
    std::filesystem::current_path(dir);

    init_connections();
    clear_registries();
    init_user_tables();
    detection() = detection_state{};
    init_message_handlers();
    init_detection();
    auto& s = state();
    s.link.server_name = "irc.test";
    s.link.own_nick = "mon";
    s.link.opered = true;
    s.server = server_kind{true, 8};
    s.config.channel = "#ops";
    detection().actions[ACTION_CLONE].method = METHOD_DCCWARN | METHOD_IRCWARN | (kline ? METHOD_KLINE : 0);
    if (vclone) detection().actions[ACTION_CLONE].mask_style = 0x122;

    pair_end server(KIND_SERVER, 0);
    s.link.server = server.conn;
    std::vector<std::unique_ptr<pair_end>> readers;
    for (int i = 0; i < chats; ++i)
        readers.push_back(std::make_unique<pair_end>(KIND_CHAT, FLAG_OPER | FLAG_WARN | FLAG_KILLS));
    std::unique_ptr<pair_end> sleeper;
    if (stalled) sleeper = std::make_unique<pair_end>(KIND_CHAT, FLAG_OPER | FLAG_WARN | FLAG_KILLS);

    std::vector<std::string> connects, exits;
    for (int i = 0; i < clients; ++i) {
        const int host = i / 4;
        const std::string ip = fmt::format("10.{}.{}.{}", (host >> 8) & 255, host & 255, i % 4 + 1);
        const std::string name = vclone ? fmt::format("h{}.{}{}.example", host, spread_label(host), host)
                                        : fmt::format("h{}.storm.example", host);
        connects.push_back(fmt::format(":irc.test NOTICE * :*** Notice -- Client connecting: c{} (~u{}@{}) "
                                       "[{}] {{users}} [storm {}] <0TSAA{}>",
                                       i, host, name, ip, i, i));
        exits.push_back(fmt::format(":irc.test NOTICE * :*** Notice -- Client exiting: c{} (~u{}@{}) "
                                    "[{}] [Quit: bye]",
                                    i, host, name, ip));
    }

    std::size_t bytes_out = 0;
    auto feed = [&](const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            parse_line(lines[i]);
            if (i % 32 == 31) {
                bytes_out += server.drain();
                for (auto& r : readers) bytes_out += r->drain();
            }
        }
        bytes_out += server.drain();
        for (auto& r : readers) bytes_out += r->drain();
    };
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    feed(connects);
    const double connect_cpu = cpu_seconds() - cpu0;
    if (masks) {
        // One kind of mask at a time, over the host groups in turn.
        struct mask_kind {
            const char* name;
            std::string (*mask)(int host);
        };
        const mask_kind kinds[] = {
            {"*.domain", [](int host) { return fmt::format("~*@*.{}{}.example", spread_label(host), host); }},
            {"*.storm.example", [](int) { return std::string("~*@*.storm.example"); }},
            {"/24", [](int host) { return fmt::format("*@10.{}.{}.0/24", (host >> 8) & 255, host & 255); }},
            {"/20", [](int host) { return fmt::format("*@10.{}.{}.0/20", (host >> 8) & 255, host & 240); }},
            {"/16", [](int host) { return fmt::format("*@10.{}.0.0/16", (host >> 8) & 255); }},
            {"/8", [](int) { return std::string("*@10.0.0.0/8"); }},
        };
        const int checks = 200;
        for (const auto& kind : kinds) {
            double per_check[2];
            for (const ban_walk walk : {ban_walk::indexed, ban_walk::every_client}) {
                const double t0 = cpu_seconds();
                for (int i = 0; i < checks; ++i) check_ban(kind.mask(i * 37 % (clients / 4)), ban_type::kline, walk);
                per_check[walk == ban_walk::indexed ? 0 : 1] = (cpu_seconds() - t0) / checks;
            }
            fmt::print("  {:<16} K-line check: indexed {:9.1f} us  every client {:9.1f} us\n", kind.name,
                       per_check[0] * 1e6, per_check[1] * 1e6);
        }
    }
    const double cpu1 = cpu_seconds();
    feed(exits);
    const double cpu = connect_cpu + cpu_seconds() - cpu1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    fmt::print("clients={} chats={}{}{} cpu {:.3f} s  wall {:.3f} s  {:.0f} notices/s  output {} KB  left={}\n", clients,
               chats, stalled ? " +1 stalled" : "", vclone ? " kline vclone" : kline ? " kline" : "", cpu, wall,
               2.0 * clients / cpu, bytes_out / 1024,
               user_tables().record_count);
    sleeper.reset();
    readers.clear();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
