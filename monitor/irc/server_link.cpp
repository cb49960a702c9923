// Connecting to the server, registering, and reconnecting after a loss.
#include "monitor/irc/server_link.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/tls_session.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/own_nick.hpp"
#include "monitor/irc/resolver.hpp"

namespace {

/// Why the pending connect of `fd` failed (an errno value), 0 while it has
/// not.
int connect_error(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

/// True when the pending connect of `fd` has failed.
bool connect_failed(int fd) { return connect_error(fd) != 0; }

/// Binds `fd` to the virtual host's first address of `family`, when one is
/// configured and resolves to such an address.
void bind_virtual_host(int fd, int family) {
    const std::string& vhost = state().config.virtual_host;
    if (vhost.empty()) return;
    const auto local = resolve_host(vhost, family);
    if (!local) return;
    const auto sa = socket_address_of(local->addresses.front(), 0);
    if (!sa) return;
    debug_trace("virtual host [{}]\n", vhost);
    debug_trace("found official name [{}]\n", local->official);
    if (::bind(fd, sa->get(), sa->length) == 0)
        debug_trace("bound to virtual host\n");
    else
        debug_trace("unable to bind virtual host");
}

/// Timeout callback of the server link: before the welcome it is the
/// deadline counted from the connect that has passed.
void server_link_timed_out(connection& conn) {
    if (!state().link.welcomed)
        log_message(LOG_ERROR, "no welcome from the server within {} seconds of the connect", CONNECT_TIMEOUT);
    server_link_closed(&conn);
}

}  // namespace

void ignore_server_line(connection&) {}

int open_tcp_connection(std::string_view address, int port) {
    const auto peer = socket_address_of(address, port);
    if (!peer) return -1;
    // Close-on-exec: a restart replaces the program, and the links of the
    // old image must not live on in the new one.
    unique_fd fd(::socket(peer->family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        send_to_opers(nullptr, ALL_OPERS, "Can't assign fd for socket");
        return -1;
    }
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind_virtual_host(fd.get(), peer->family);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    // Completion (or failure) shows up as readability in the loop.
    [[maybe_unused]] int r = ::connect(fd.get(), peer->get(), peer->length);
    return fd.release();
}

connection* connect_to_server(std::string_view host, int port) {
    auto& s = state();
    // One server link at a time: a link the server has not closed yet (after
    // an ERROR, say) goes before the next one is made.
    if (s.link.server) close_connection(*s.link.server);
    nick_link_closed();
    connection* conn = make_connection();
    if (!conn) {
        log_message(LOG_ERROR, "Could not find a free connection slot!");
        return nullptr;
    }
    s.link.server = conn;
    auto resolved = resolve_host(host);
    if (!resolved) {
        fmt::print("error: unknown host: {}\n", host);
        std::fflush(stdout);
        close_connection(*conn);
        return nullptr;
    }
    conn->kind = KIND_PENDING;
    // A TLS link speaks first: its handshake starts once the connect has
    // completed, which shows as writability.
    const bool tls = s.config.tls.on;
    conn->tls_only = tls;
    conn->read = tls ? continue_tls_handshake : register_with_server;
    conn->write = tls ? continue_tls_handshake : nullptr;
    conn->close = server_link_closed_callback;
    conn->timeout_expired = server_link_timed_out;
    // Reports and kills may come in bursts; a server that limits its
    // clients' input gets them at the configured pace.
    conn->output.limit = SERVER_QUEUE_LIMIT;
    conn->output.pace = s.config.server_pace;
    // The first address that answers becomes the link; the others wait, in
    // the resolver's order.
    auto& addresses = resolved->addresses;
    conn->fd.reset(open_tcp_connection(addresses.front(), port));
    s.link.untried_addresses.assign(addresses.begin() + 1, addresses.end());
    s.link.connecting_port = port;
    conn->timeout = CONNECT_TIMEOUT;
    conn->last_activity = refresh_now();
    // Whatever the server says meanwhile (433 after 433, say), it must
    // welcome the monitor within this.
    conn->deadline = conn->last_activity + CONNECT_TIMEOUT;
    return conn;
}

namespace {

/// When the pending connect of `conn` has failed and the host has an
/// address not tried yet, starts connecting there and returns true.
bool tried_next_address(connection& conn) {
    auto& s = state();
    auto& untried = s.link.untried_addresses;
    if (untried.empty() || !conn.fd || !connect_failed(conn.fd.get())) return false;
    const std::string next = untried.front();
    untried.erase(untried.begin());
    conn.fd.reset(open_tcp_connection(next, s.link.connecting_port));
    conn.last_activity = refresh_now();
    conn.deadline = conn.last_activity + CONNECT_TIMEOUT;
    return true;
}

/// The link is usable: register (PASS when configured, USER, NICK) and
/// hand the server's lines to the parser.
void register_link(connection& conn) {
    auto& s = state();
    s.link.untried_addresses.clear();
    conn.read = s.server_line_handler ? s.server_line_handler : ignore_server_line;
    conn.write = nullptr;
    conn.kind = KIND_SERVER;
    conn.fill = 0;
    s.link.ping_outstanding = true;
    conn.timeout = s.link.link_timeout ? s.link.link_timeout : REGISTERED_TIMEOUT;
    if (!s.config.server_password.empty()) send_to_server("PASS {}", s.config.server_password);
    // An address host such as "::1" must not begin a parameter with ":".
    send_to_server("USER {} {} {} :{}", s.config.user_name, irc_param(s.link.own_host),
                   irc_param(s.config.server_host), s.config.ircname);
    register_nick();
}

/// A TLS link that could not be set up: logged with the reason and retried
/// like a failed connect, never in plain text.
void tls_link_failed(connection& conn, std::string_view what, std::string_view reason) {
    log_message(LOG_ERROR, "TLS link to {} {}: {}", state().config.server_host, what, reason);
    debug_trace("TLS link to {} {}: {}\n", state().config.server_host, what, reason);
    server_link_closed(&conn);
}

}  // namespace

void register_with_server(connection& conn) {
    if (tried_next_address(conn)) return;
    register_link(conn);
}

void continue_tls_handshake(connection& conn) {
    auto& s = state();
    if (!conn.tls) {
        // The TCP connect has just completed, or failed.
        if (tried_next_address(conn)) return;
        if (!conn.fd) {
            tls_link_failed(conn, "failed", "no socket");
            return;
        }
        if (const int error = connect_error(conn.fd.get()); error != 0) {
            tls_link_failed(conn, "failed", std::strerror(error));
            return;
        }
        std::string error;
        conn.tls = tls_session_new(conn.fd.get(), s.config.tls, s.config.server_host, error);
        if (!conn.tls) {
            tls_link_failed(conn, "not started", error);
            return;
        }
    }
    std::string error;
    switch (tls_handshake(*conn.tls, error)) {
    case tls_step::done:
        debug_trace("TLS link to {} established\n", s.config.server_host);
        register_link(conn);
        return;
    case tls_step::want_read:
        conn.read = continue_tls_handshake;
        conn.write = nullptr;
        return;
    case tls_step::want_write:
        conn.read = continue_tls_handshake;
        conn.write = continue_tls_handshake;
        return;
    case tls_step::failed: tls_link_failed(conn, "refused", error); return;
    }
}

void server_link_closed(connection* conn) {
    auto& s = state();
    unsigned long id = reinterpret_cast<unsigned long>(conn);
    if (conn) close_connection(*conn);
    log_message(LOG_ERROR, "server_link_closed(0x{:x})", id);
    s.link.opered = false;
    nick_link_closed();
    if (find_event(reconnect, 0) < 0) add_event("reconnect", reconnect, 0, next_reconnect_delay());
}

void server_link_closed_callback(connection& conn) { server_link_closed(&conn); }

void server_link_welcomed() {
    auto& link = state().link;
    link.welcomed = true;
    if (link.server) link.server->deadline = 0;
}

void reconnect(std::uintptr_t) {
    del_event(reconnect, 0);
    const auto& c = state().config;
    if (!connect_to_server(c.server_host, std::atoi(c.server_port.c_str()))) {
        log_message(LOG_ERROR, "server_link_closed() invalid socket quitting");
        end_process(255);
    }
}
