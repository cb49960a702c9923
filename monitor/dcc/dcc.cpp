// Setting up DCC chats in both directions, greeting and closing them.
#include "monitor/dcc/dcc.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "monitor/commands/command_table.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"

namespace {

constexpr int LISTEN_BACKLOG = 4;

/// Copies the sender's names into the record, bounded to their fields.
void set_peer(connection& conn, const dcc_sender& sender) {
    conn.nick = sender.nick.substr(0, PEER_NICK_LEN);
    conn.user = sender.user.substr(0, PEER_USER_LEN);
    conn.host = sender.host.substr(0, PEER_HOST_LEN);
}

/// Makes `fd` non-blocking; false when that fails.
bool make_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

int bind_first_free_port(int fd, int low, int high) {
    for (int port = low; port <= high; ++port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return port;
    }
    return -1;
}

std::optional<std::uint32_t> leading_address(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

std::uint32_t offer_address() {
    auto& s = state();
    const std::string& vhost = s.config.virtual_host;
    const std::string name = vhost.empty() ? s.link.own_host : vhost;
    if (!vhost.empty()) debug_trace("virtual host [{}]\n", vhost);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    std::uint32_t address = 0;
    if (!name.empty() && getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0 && result) {
        debug_trace("found official name [{}]\n", result->ai_canonname ? result->ai_canonname : name.c_str());
        address = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(result);
    }
    debug_trace("DEBUG: {} {:X}\n", address, address);
    return address;
}

void send_motd(connection& conn) {
    if (!send_file(conn, MOTD_FILE)) send_to(conn, "No MOTD");
}

void dcc_offer_chat(const dcc_sender& sender) {
    connection* conn = make_connection();
    if (!conn) {
        notice_to(sender.nick, "Max users on noctua, dcc chat rejected");
        return;
    }
    notice_to(sender.nick, "Chat requested");
    set_peer(*conn, sender);
    conn->fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!conn->fd) {
        notice_to(sender.nick, "Error on open");
        close_connection(*conn);
        return;
    }
    const int port = bind_first_free_port(conn->fd.get(), DCC_FIRST_PORT, DCC_LAST_PORT);
    // No free port in the range: nothing to offer, same answer as a failed listen.
    if (port < 0 || !make_non_blocking(conn->fd.get()) || ::listen(conn->fd.get(), LISTEN_BACKLOG) != 0) {
        notice_to(sender.nick, "Cannot DCC chat");
        close_connection(*conn);
        return;
    }
    const std::uint32_t address = offer_address();
    privmsg_to(sender.nick, "\x01" "DCC CHAT chat {} {}\x01", address, port);
    debug_trace("DEBUG: dcc socket = {}\n", conn->fd.get());
    conn->kind = KIND_PENDING;
    conn->read = dcc_accept;
    conn->write = nullptr;
    conn->last_activity = state().now;
    conn->timeout = DCC_PENDING_TIMEOUT;
    conn->timeout_expired = dcc_timeout;
    conn->close = close_connection;
}

void dcc_accept(connection& conn) {
    const int peer = ::accept4(conn.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        notice_to(conn.nick, "Error in DCC chat");
        close_connection(conn);
        return;
    }
    conn.fd.reset(peer);  // closes the listening socket
    conn.last_activity = state().now;
    conn.fill = 0;
    // Nothing more to accept; the first writable state completes the set-up.
    conn.read = nullptr;
    conn.write = dcc_chat_established;
}

int dcc_accept_offer(const dcc_sender& sender, std::string_view address, int port) {
    connection* conn = make_connection();
    if (!conn) {
        notice_to(sender.nick, "Max users on noctua, dcc chat rejected");
        return DCC_NO_SLOT;
    }
    set_peer(*conn, sender);
    conn->last_activity = state().now;
    const auto number = leading_address(address);
    const int fd = number ? open_tcp_connection(in_addr{htonl(*number)}, port) : -1;
    if (fd < 0) {
        close_connection(*conn);
        return DCC_NOT_STARTED;
    }
    conn->fd.reset(fd);
    conn->read = dcc_connected;
    conn->write = dcc_connected;
    conn->close = close_connection;
    conn->kind = KIND_PENDING;
    conn->timeout = DCC_PENDING_TIMEOUT;
    conn->timeout_expired = dcc_timeout;
    return DCC_CONNECTING;
}

void dcc_connected(connection& conn) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(conn.fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        // Refused or unreachable: there is no chat to greet.
        notice_to(conn.nick, "DCC CHAT connection failed");
        close_connection(conn);
        return;
    }
    conn.read = nullptr;
    conn.write = dcc_chat_established;
    conn.kind = KIND_CHAT;
}

void dcc_timeout(connection& conn) {
    notice_to(conn.nick, "DCC chat timedout");
    close_connection(conn);
}

void dcc_chat_established(connection& conn) {
    // The new chat's flags are still 0, so it is not among the recipients.
    report_to_opers(ALL_OPERS, "Oper {} ({}@{}) has connected", conn.nick, conn.user, conn.host);
    if (const oper_entry* entry = matching_oper_entry(conn.user, conn.host)) {
        conn.registration_name = entry->name.substr(0, REG_NAME_LEN);
        // Registration is proven in each chat; it never comes from the list.
        conn.flags = (entry->flags & ~FLAG_REGISTERED) | FLAG_OPER;
    } else {
        conn.registration_name.clear();
        conn.flags = 0;
    }
    conn.kind = KIND_CHAT;
    conn.read = dcc_chat_line;
    conn.timeout = 0;
    conn.write = nullptr;
    conn.close = dcc_chat_closed;
    send_motd(conn);
    send_to(conn, "Connected.  Send '.help' for commands.");
}

void dcc_chat_closed(connection& conn) {
    report_to_opers(ALL_OPERS, "Oper {} ({}@{}) has disconnected", conn.nick, conn.user, conn.host);
    close_connection(conn);
}
