// Connecting to the server, registering, and reconnecting after a loss.
#include "monitor/irc/server_link.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"

namespace {

/// The first IPv4 address of `host`, with its official name; none when it
/// does not resolve.
bool resolve(const std::string& host, in_addr& address, std::string& official) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    official = result->ai_canonname ? result->ai_canonname : host;
    freeaddrinfo(result);
    return true;
}

}  // namespace

void ignore_server_line(connection&) {}

int open_tcp_connection(in_addr address, int port) {
    unique_fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd) {
        send_to_opers(nullptr, ALL_OPERS, "Can't assign fd for socket");
        return -1;
    }
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const std::string& vhost = state().config.virtual_host;
    in_addr local{};
    std::string official;
    if (!vhost.empty() && resolve(vhost, local, official)) {
        debug_trace("virtual host [{}]\n", vhost);
        debug_trace("found official name [{}]\n", official);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = local;
        sa.sin_port = 0;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            debug_trace("bound to virtual host\n");
        else
            debug_trace("unable to bind virtual host");
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // Completion (or failure) shows up as readability in the loop.
    [[maybe_unused]] int r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    return fd.release();
}

connection* connect_to_server(std::string_view host, int port) {
    auto& s = state();
    // One server link at a time: a link the server has not closed yet (after
    // an ERROR, say) goes before the next one is made.
    if (s.link.server) close_connection(*s.link.server);
    connection* conn = make_connection();
    if (!conn) {
        log_message(LOG_ERROR, "Could not find a free connection slot!");
        return nullptr;
    }
    s.link.server = conn;
    in_addr address{};
    std::string official;
    if (!resolve(std::string(host), address, official)) {
        fmt::print("error: unknown host: {}\n", host);
        std::fflush(stdout);
        close_connection(*conn);
        return nullptr;
    }
    conn->kind = KIND_PENDING;
    conn->read = register_with_server;
    conn->write = nullptr;
    conn->close = server_link_closed_callback;
    conn->timeout_expired = server_link_closed_callback;
    conn->fd.reset(open_tcp_connection(address, port));
    conn->timeout = CONNECT_TIMEOUT;
    conn->last_activity = refresh_now();
    return conn;
}

void register_with_server(connection& conn) {
    auto& s = state();
    conn.read = s.server_line_handler ? s.server_line_handler : ignore_server_line;
    conn.write = nullptr;
    conn.kind = KIND_SERVER;
    conn.fill = 0;
    s.link.ping_outstanding = true;
    conn.timeout = s.link.link_timeout ? s.link.link_timeout : REGISTERED_TIMEOUT;
    if (s.link.own_nick.empty()) s.link.own_nick = s.config.nick;
    if (!s.config.server_password.empty()) send_to_server("PASS {}", s.config.server_password);
    send_to_server("USER {} {} {} :{}", s.config.user_name, s.link.own_host, s.config.server_host,
                   s.config.ircname);
    send_to_server("NICK {}", s.link.own_nick);
}

void server_link_closed(connection* conn) {
    auto& s = state();
    unsigned long id = reinterpret_cast<unsigned long>(conn);
    if (conn) close_connection(*conn);
    log_message(LOG_ERROR, "server_link_closed(0x{:x})", id);
    s.link.opered = false;
    if (find_event(reconnect, 0) < 0) add_event("reconnect", reconnect, 0, RECONNECT_DELAY);
}

void server_link_closed_callback(connection& conn) { server_link_closed(&conn); }

void reconnect(std::uintptr_t) {
    del_event(reconnect, 0);
    const auto& c = state().config;
    if (!connect_to_server(c.server_host, std::atoi(c.server_port.c_str()))) {
        log_message(LOG_ERROR, "server_link_closed() invalid socket quitting");
        end_process(255);
    }
}
