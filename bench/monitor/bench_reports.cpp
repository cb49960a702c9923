// The report and search commands at network size: fills the client tables
// with 10^5 and then 10^6 clients and runs every report and search command
// of the oper chat over each, printing the time per command at both sizes
// and their ratio (about 10 for a report that walks its table once).
//
// Clients come in dial-up pools: hosts share their first four characters
// in a few hundred patterns and their domains in ten, so bucket chains
// hold thousands of records; most user names and networks have two to
// four clients; one client in a thousand belongs to a bot net of large
// groups (one user name, a few shell hosts, one network, a random nick),
// which the commands below report.
//
// Replies are formatted and handed to the socket of the chat, which is not
// connected: the cost of every line is counted, nothing is transferred.
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/core/state.hpp"

namespace {

constexpr int PATTERNS = 300;
constexpr unsigned BOT_EVERY = 1000;

/// Client number `id` as the connect notice gives it.
UserEntry client(unsigned id) {
    UserEntry e{};
    const unsigned p = id % PATTERNS;
    const std::string prefix{'d', 'l', static_cast<char>('a' + p / 26), static_cast<char>('a' + p % 26)};
    if (id % BOT_EVERY == 0) {
        const unsigned bot = id / BOT_EVERY;
        e.nick.assign(fmt::format("qwx{:x}", bot).substr(0, 9));
        e.user.assign(fmt::format("~bot{}", bot % 5));
        e.host.assign(fmt::format("shell{}.example.org", bot % 20));
        e.ip.assign(fmt::format("192.168.{}.{}", bot % 4, bot % 250 + 1));
        e.class_name.assign("bots");
        e.gecos.assign("bot net");
    } else {
        e.nick.assign(fmt::format("Tom{}", id).substr(0, 9));  // a human score
        e.user.assign(fmt::format("~u{}", id / 2));
        e.host.assign(fmt::format("{}{}.pool{}.isp{}.net", prefix, id, id % 40, id % 500));
        e.ip.assign(fmt::format("{}.{}.{}.{}", 10 + (id / 4 >> 16), (id / 4 >> 8) & 255, id / 4 & 255, id % 4));
        e.class_name.assign("users");
        e.gecos.assign("dial-up user");
    }
    return e;
}

/// The commands measured; their arguments keep the replies to the large
/// groups, while every command still walks its whole table.
const char* const COMMANDS[] = {
    ".bots 10",
    ".umulti 10",
    ".hmulti 10",
    ".vmulti 10",
    ".vbots 10",
    ".list *@shell1.example.org",
    ".list -r ^~bot1@shell",
    ".ulist ~bot2",
    ".ulist -r ^~bot2$",
    ".hlist -r ^shell3\\.",
    // Expressions that match nothing or little, two of them unanchored:
    // most subjects are scanned to their end.
    ".list -r pool[0-9]+\\.isp5[0-9][0-9]\\.net$",
    ".nfind -r ^(Tom|qwx)[0-9a-f]*zz$",
    ".gecos -r (shell|bot) (net|farm)$",
    // Near the largest program the searches accept, built to keep many
    // states of the matcher alive at once.
    ".list -r ([^a]?[^b]?){82}Q",
    ".vlist *@192.168.1.*",
    ".nfind qwx1*",
    ".gecos *net",
    ".class bots",
    ".classt users",
    ".domains 5",
    ".seedrand",
};

/// Seconds of the fastest of `runs` runs of `line` from `chat`.
double time_command(connection& chat, const std::string& line, int runs) {
    const std::vector<std::string> words = split_words(line);
    const dcc_command* row = find_dcc_command(std::string_view(words[0]).substr(1));
    if (!row) {
        fmt::print(stderr, "unknown command {}\n", line);
        std::exit(1);
    }
    double best = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        handler_for(*row, chat.flags)(chat, words);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r == 0 || s < best) best = s;
    }
    return best;
}

/// Adds clients until the tables hold `size`.
void fill_to(std::size_t size, unsigned& next) {
    while (user_tables().record_count < size) add_user(client(next++), false);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t small = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    const std::size_t big = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1'000'000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (small == 0 || big <= small || runs < 1) {
        fmt::print(stderr, "usage: {} [small clients] [big clients > small] [runs]\n", argv[0]);
        return 1;
    }
    init_user_tables();
    init_command_table();
    connection* chat = make_connection();
    chat->kind = KIND_CHAT;
    chat->flags = FLAG_OPER | FLAG_REGISTERED;
    chat->fd.reset(::socket(AF_UNIX, SOCK_DGRAM, 0));

    constexpr std::size_t COMMAND_COUNT = std::size(COMMANDS);
    std::vector<double> at_small(COMMAND_COUNT), at_big(COMMAND_COUNT);
    unsigned next = 0;
    fill_to(small, next);
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) at_small[i] = time_command(*chat, COMMANDS[i], runs);
    fill_to(big, next);
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) at_big[i] = time_command(*chat, COMMANDS[i], runs);

    std::size_t longest = 0;
    for (const UserLink* head : table(DOMAIN_TABLE).buckets) {
        std::size_t n = 0;
        for (const UserLink* l = head; l; l = l->next) ++n;
        longest = std::max(longest, n);
    }
    fmt::print("clients: {} and {}; fastest of {} runs; longest domaintable chain at {}: {}\n", small, big, runs,
               big, longest);
    fmt::print("{:<44} {:>12} {:>12} {:>7}\n", "command", fmt::format("ms at {}", small), fmt::format("ms at {}", big),
               "ratio");
    double worst = 0;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const double ratio = at_big[i] / at_small[i];
        worst = std::max(worst, ratio);
        fmt::print("{:<44} {:>12.2f} {:>12.2f} {:>7.2f}\n", COMMANDS[i], at_small[i] * 1e3, at_big[i] * 1e3, ratio);
    }
    fmt::print("highest ratio: {:.2f} (sizes differ by {:.0f})\n", worst,
               static_cast<double>(big) / static_cast<double>(small));
    init_user_tables();
    return 0;
}
