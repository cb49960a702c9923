// Any chat line, typed by a speaker of any flags, goes through the
// dispatcher and the command table without harm. The first byte chooses the
// speaker's flags and the server kind, the rest is what he typed (lines and
// all). A few clients in the tables give the ban and kill commands targets.
#include <crypt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/core/connection.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/fuzz_work_dir.hpp"
#include "tests/monitor/process_end_catcher.hpp"

namespace {

/// Speaker flag sets the first byte picks from.
constexpr user_flags speakers[] = {
    0,
    FLAG_OPER,
    FLAG_OPER | FLAG_PARTYLINE,
    FLAG_OPER | FLAG_REGISTERED,
    FLAG_OPER | FLAG_REGISTERED | FLAG_PARTYLINE | FLAG_KLINE,
    FLAG_OPER | FLAG_ADMIN,
    FLAG_OPER | FLAG_ADMIN | FLAG_REGISTERED | FLAG_SUSPENDED,
    FLAG_ADMIN,
};

/// Server kinds the first byte picks from (the first is the unknown kind).
constexpr server_kind servers[] = {{false, 0}, {true, 7}, {true, 8}};

/// A client in the tables, as a TRACE line puts it there.
void add_client(const char* nick, const char* user, const char* host, const char* ip, bool oper) {
    UserEntry record{};
    record.nick.assign(nick);
    record.user.assign(user);
    record.host.assign(host);
    record.ip.assign(ip);
    record.irc_oper = oper;
    add_user(record, true);
}

struct Setup {
    // Preference files and logs land in a directory of our own.
    monitor_test::fuzz_work_dir dir{"fuzz_dcc_chat_line"};

    Setup() {
        const monitor_test::fuzz_work_dir::inside in(dir);
        init_connections();
        init_user_tables();
        init_actions();
        state().link.own_nick = "mon";
        add_client("mon", "~mon", "127.0.0.1", "127.0.0.1", false);
        add_client("joe", "~joe", "dial1.example.com", "10.1.2.3", false);
        add_client("boss", "~b", "staff.example.org", "10.9.9.9", true);
        add_client("cl1", "~cl", "127.0.1.5", "127.0.1.5", false);
        clear_command_table();
        init_command_table();
        // DES keeps each password check cheap.
        const char* des = crypt("pw", "ab");
        add_oper_entry("~a", "127.0.0.2", "alice", des ? des : "", "K");
        add_oper_entry("~b", "127.0.0.3", "bob", "", "");
        // A few clients for the reports and searches to find.
        init_user_tables();
        const char* const clients[][4] = {{"qwxzkpt", "~q", "dial1.example.com", "10.1.2.3"},
                                          {"Jeremy", "~q", "dial1.example.com", "10.1.2.4"},
                                          {"bot[1]", "web", "example.org", "192.168.0.1"},
                                          {"bot{2}", "~q", "fe80::1", ""}};
        for (const auto& c : clients) {
            UserEntry e{};
            e.nick.assign(c[0]);
            e.user.assign(c[1]);
            e.host.assign(c[2]);
            e.ip.assign(c[3]);
            e.class_name.assign("users");
            add_user(e, true);
        }
    }
};

/// A chat whose other end is drained after every input.
connection* chat(int& peer, const char* nick, const char* user, const char* host, const char* name) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    connection* c = make_connection();
    c->fd.reset(fds[0]);
    c->kind = KIND_CHAT;
    c->nick = nick;
    c->user = user;
    c->host = host;
    c->registration_name = name;
    c->read = dcc_chat_line;
    peer = fds[1];
    return c;
}

void drain(int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const monitor_test::fuzz_work_dir::inside in(setup.dir);
    int speaker_peer = -1;
    int listener_peer = -1;
    connection* speaker = chat(speaker_peer, "alice", "~a", "127.0.0.2", "alice");
    connection* listener = chat(listener_peer, "bob", "~b", "127.0.0.3", "bob");
    speaker->flags = speakers[data[0] % std::size(speakers)];
    // A speaker without the oper bit stands for a chat that has earned no trust.
    speaker->trusted = (speaker->flags & FLAG_OPER) != 0;
    state().server = servers[(data[0] / std::size(speakers)) % std::size(servers)];
    listener->flags = FLAG_OPER | FLAG_PARTYLINE;
    listener->trusted = true;
    state().registrations = {};  // every input starts with no failed registration
    // A command that ends the monitor ends only this input.
    (void)monitor_test::ended_status([&] {
        extract_line(*speaker, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        extract_line(*speaker, "\n");
    });
    drain(speaker_peer);
    drain(listener_peer);
    close(speaker_peer);
    close(listener_peer);
    close_connection(*speaker);
    close_connection(*listener);
    reap_closed_connections();
    // Stored flags change with umode; start every input from the same list.
    for (oper_entry& e : state().users.opers) e.flags = e.name == "alice" ? FLAG_KLINE : 0;
    return 0;
}
