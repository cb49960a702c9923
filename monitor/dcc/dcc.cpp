// Setting up DCC chats in both directions, greeting and closing them.
#include "monitor/dcc/dcc.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_table.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/resolver.hpp"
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

/// The address the client tables hold for `sender` (from its connect
/// notice or the TRACE); empty when they do not know it.
std::string known_address(const dcc_sender& sender) {
    std::string address;
    for_each_with_host(sender.host, [&](const UserEntry& e) {
        if (address.empty() && ascii_iequals(e.nick.view(), sender.nick) && ascii_iequals(e.user.view(), sender.user))
            address = e.ip.view();
    });
    return address;
}

/// The address of an accepted peer as text.
std::string address_text(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

bool dcc_peer_allowed(std::string_view expected, std::string_view peer) {
    // An IPv6 listener sees an IPv4 oper as ::ffff:a.b.c.d; any writing of
    // the same address is the same peer.
    return expected.empty() || same_ip(expected, peer);
}

int bind_first_free_port(int fd, std::string_view local, int low, int high) {
    int family = AF_INET;
    socklen_t len = sizeof family;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &len) != 0) family = AF_INET;
    sockaddr_in6 sa6{};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_addr = in6addr_any;
    sockaddr_in sa4{};
    sa4.sin_family = AF_INET;
    sa4.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!local.empty()) {
        const std::string text(local);
        const int parsed = family == AF_INET6 ? ::inet_pton(AF_INET6, text.c_str(), &sa6.sin6_addr)
                                              : ::inet_pton(AF_INET, text.c_str(), &sa4.sin_addr);
        if (parsed != 1) return -1;
    }
    for (int port = low; port <= high; ++port) {
        const auto net_port = htons(static_cast<std::uint16_t>(port));
        int bound = -1;
        if (family == AF_INET6) {
            sa6.sin6_port = net_port;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa6), sizeof sa6);
        } else {
            sa4.sin_port = net_port;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa4), sizeof sa4);
        }
        if (bound == 0) return port;
    }
    return -1;
}

std::optional<std::uint32_t> leading_address(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

/// The name whose address a chat offer names: V:, else the own host.
std::string offer_name() {
    const auto& s = state();
    return s.config.virtual_host.empty() ? s.link.own_host : s.config.virtual_host;
}

std::string offered_address(std::string_view text) {
    const std::string_view token = text.substr(0, text.find(' '));
    if (token.find(':') != std::string_view::npos) {
        const auto address = parse_ip(token);
        return address ? ip_text(*address) : std::string();
    }
    const auto number = leading_address(text);
    if (!number) return {};
    in_addr a{htonl(*number)};
    char dotted[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, dotted, sizeof dotted) ? std::string(dotted) : std::string();
}

std::uint32_t offer_address() {
    const std::string name = offer_name();
    if (!state().config.virtual_host.empty()) debug_trace("virtual host [{}]\n", name);
    std::uint32_t address = 0;
    if (const auto found = resolve_host(name, AF_INET)) {
        debug_trace("found official name [{}]\n", found->official);
        in_addr a{};
        inet_pton(AF_INET, found->addresses.front().c_str(), &a);
        address = ntohl(a.s_addr);
    }
    debug_trace("DEBUG: {} {:X}\n", address, address);
    return address;
}

void send_motd(connection& conn) {
    if (!send_file(conn, MOTD_FILE)) send_to(conn, "No MOTD");
}

std::optional<std::string> offer_address_ipv6() {
    const std::string name = offer_name();
    if (resolve_host(name, AF_INET)) return std::nullopt;
    const auto found = resolve_host(name, AF_INET6);
    if (!found) return std::nullopt;
    if (!state().config.virtual_host.empty()) debug_trace("virtual host [{}]\n", name);
    debug_trace("found official name [{}]\n", found->official);
    debug_trace("DEBUG: {}\n", found->addresses.front());
    return found->addresses.front();
}

void dcc_offer_chat(const dcc_sender& sender) {
    connection* conn = make_connection();
    if (!conn) {
        notice_to(sender.nick, "Max users on noctua, dcc chat rejected");
        return;
    }
    notice_to(sender.nick, "Chat requested");
    set_peer(*conn, sender);
    // A chat address with no IPv4 form is offered as IPv6 text, which the
    // listening socket must then accept.
    const auto ipv6 = offer_address_ipv6();
    conn->fd.reset(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!conn->fd) {
        notice_to(sender.nick, "Error on open");
        close_connection(*conn);
        return;
    }
    // With V: set the chat listens there only, as it offers.
    const std::uint32_t address = ipv6 ? 0 : offer_address();
    std::string local;
    if (!state().config.virtual_host.empty()) {
        if (ipv6) {
            local = *ipv6;
        } else {
            in_addr a{};
            a.s_addr = htonl(address);
            char text[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &a, text, sizeof text);
            local = text;
        }
    }
    const int port = bind_first_free_port(conn->fd.get(), local, DCC_FIRST_PORT, DCC_LAST_PORT);
    // No free port in the range: nothing to offer, same answer as a failed listen.
    if (port < 0 || !make_non_blocking(conn->fd.get()) || ::listen(conn->fd.get(), LISTEN_BACKLOG) != 0) {
        notice_to(sender.nick, "Cannot DCC chat");
        close_connection(*conn);
        return;
    }
    conn->expected_peer = known_address(sender);
    if (ipv6)
        privmsg_to(sender.nick, "\x01" "DCC CHAT chat {} {}\x01", *ipv6, port);
    else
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
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    unique_fd peer(::accept4(conn.fd.get(), reinterpret_cast<sockaddr*>(&from), &from_len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!peer) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        notice_to(conn.nick, "Error in DCC chat");
        close_connection(conn);
        return;
    }
    const std::string address = address_text(from);
    if (!dcc_peer_allowed(conn.expected_peer, address)) {
        // Whoever reaches the port first must not take the oper's place.
        send_to_opers(nullptr, FLAG_WARN, "DCC chat for {} refused from {}", conn.nick, address);
        return;
    }
    conn.fd = std::move(peer);  // closes the listening socket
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
    const int fd = open_tcp_connection(offered_address(address), port);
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
