// Setting up DCC chats in both directions, greeting and closing them.
#include "monitor/dcc/dcc.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/resolver.hpp"
#include "monitor/irc/server_link.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/dcc/chat_limits.hpp"
#include "monitor/dcc/oper_check.hpp"

namespace {

constexpr int LISTEN_BACKLOG = 4;
/// Any port does to ask the kernel for a route; nothing is ever sent there.
constexpr std::uint16_t ROUTE_PROBE_PORT = 9;

/// Copies the sender's names into the record, bounded to their fields.
void set_peer(connection& conn, const dcc_sender& sender) {
    conn.nick = sender.nick.substr(0, CLIENT_NICK_LEN);
    conn.user = sender.user.substr(0, CLIENT_USER_LEN);
    conn.host = sender.host.substr(0, CLIENT_HOST_LEN);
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
        if (address.empty() && ascii_iequals(e.nick.view(), sender.nick) && ascii_iequals(e.user.view(), sender.user) &&
            !is_unknown_ip(e.ip.view()))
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

/// The local address the kernel would send from to reach `to` (the name
/// of a UDP socket connected there; nothing is sent); empty when there is
/// no route.
std::string route_source(const ip_address& to) {
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (to.family == ip_family::ipv4) {
        auto& a = reinterpret_cast<sockaddr_in&>(sa);
        a.sin_family = AF_INET;
        a.sin_port = htons(ROUTE_PROBE_PORT);
        std::memcpy(&a.sin_addr, to.bytes.data(), 4);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in6&>(sa);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(ROUTE_PROBE_PORT);
        std::memcpy(&a.sin6_addr, to.bytes.data(), 16);
        len = sizeof a;
    }
    unique_fd probe(::socket(sa.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe || ::connect(probe.get(), reinterpret_cast<sockaddr*>(&sa), len) != 0) return {};
    sockaddr_storage local{};
    socklen_t local_len = sizeof local;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return {};
    return address_text(local);
}

/// A 32-bit IPv4 address in host byte order as dotted text; empty for 0.
std::string dotted(std::uint32_t address) {
    if (address == 0) return {};
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = "";
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

/// The D: port range, or the default one.
std::pair<int, int> dcc_port_range() {
    const auto& c = state().config;
    if (c.dcc_first_port == 0) return {DCC_FIRST_PORT, DCC_LAST_PORT};
    return {c.dcc_first_port, c.dcc_last_port};
}

/// Tells an oper whom an offer cannot serve to offer a chat himself.
void offer_from_client_hint(std::string_view nick) {
    notice_to(nick, "Offer a chat from your client instead: /dcc chat {}", state().link.own_nick);
}

/// Timeout callback of an untrusted chat.
void close_unregistered(connection& conn) {
    send_to(conn, "Closing chat of {}: not registered within {} seconds", conn.nick, UNTRUSTED_CHAT_SECONDS);
    close_connection(conn);
}

/// A peer other than the oper reached the listening offer `offer`: it gets
/// a chat of its own in which it must register, unless the oper has no
/// password to register with or the bounds are reached.
void stranger_at_offer(connection& offer, unique_fd peer, const std::string& address) {
    if (!has_userlist_password(offer.user, offer.host)) {
        send_to_opers(nullptr, FLAG_WARN, "DCC chat for {} refused from {}", offer.nick, address);
        offer_from_client_hint(offer.nick);
        return;
    }
    connection* chat = nullptr;
    // Strangers have a bound of their own: however many race to the port,
    // the oper keeps the chats his own bound allows him.
    if (stranger_chats_of(offer.user, offer.host) < STRANGER_CHATS_PER_USERHOST &&
        untrusted_chats() < UNTRUSTED_CHATS_MAX)
        chat = make_connection(record_use::untrusted);
    if (!chat) {
        send_to_opers(nullptr, FLAG_WARN, "DCC chat for {} refused from {}", offer.nick, address);
        return;
    }
    send_to_opers(nullptr, FLAG_WARN, "DCC chat for {} from {} (expected {}): registration required", offer.nick,
                  address, offer.expected_peer);
    chat->nick = offer.nick;
    chat->user = offer.user;
    chat->host = offer.host;
    chat->stranger = true;
    chat->peer_address = address;
    chat->fd = std::move(peer);
    chat->kind = KIND_PENDING;
    chat->last_activity = state().now;
    chat->timeout = DCC_PENDING_TIMEOUT;
    chat->timeout_expired = close_connection;
    chat->close = close_connection;
    chat->write = dcc_chat_established;
}

/// The name whose address a chat offer names: V:, else the own host.
std::string offer_name() {
    const auto& s = state();
    return s.config.virtual_host.empty() ? s.link.own_host : s.config.virtual_host;
}

}  // namespace

bool dcc_peer_allowed(std::string_view expected, std::string_view peer) {
    // An IPv6 listener sees an IPv4 oper as ::ffff:a.b.c.d; any writing of
    // the same address is the same peer.
    return expected.empty() || same_ip(expected, peer);
}

int bind_free_port(int fd, std::string_view local, int low, int high, int start) {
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
    if (low > high) return -1;
    if (start < low || start > high) start = low;
    const int count = high - low + 1;
    for (int i = 0; i < count; ++i) {
        const int port = low + (start - low + i) % count;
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

std::string offer_local_address(std::string_view known) {
    const auto oper = parse_ip(known);
    if (!oper) {
        if (const auto ipv6 = offer_address_ipv6()) return *ipv6;
        return dotted(offer_address());
    }
    const std::string& vhost = state().config.virtual_host;
    if (!vhost.empty()) {
        if (oper->family == ip_family::ipv4) {
            if (const std::string v4 = dotted(offer_address()); !v4.empty()) return v4;
        } else if (const auto found = resolve_host(vhost, AF_INET6)) {
            return found->addresses.front();
        }
    }
    std::string source = route_source(*oper);
    debug_trace("DEBUG: local address for {} = [{}]\n", known, source);
    return source;
}

void trust_chat(connection& conn, const oper_entry* entry) {
    // Told before the flags are set: the new chat is not among the recipients.
    report_to_opers(ALL_OPERS, "Oper {} ({}@{}) has connected", conn.nick, conn.user, conn.host);
    conn.trusted = true;
    conn.deadline = 0;
    conn.timeout_expired = nullptr;
    if (entry) {
        conn.registration_name = entry->name.substr(0, REG_NAME_LEN);
        // Registration is proven in each chat; it never comes from the list.
        conn.flags = (entry->flags & ~FLAG_REGISTERED) | FLAG_OPER;
    } else {
        conn.registration_name.clear();
        conn.flags = FLAG_OPER;
    }
}

void dcc_offer_chat(const dcc_sender& sender) {
    const std::string known = known_address(sender);
    // Without the server's word the chat must be registered in; an oper
    // who cannot register needs an offer whose end is surely his.
    if (!sender.server_oper && !has_userlist_password(sender.user, sender.host)) {
        notice_to(sender.nick, "You are not an operator");
        return;
    }
    if (sender.server_oper && known.empty() && !has_userlist_password(sender.user, sender.host)) {
        offer_from_client_hint(sender.nick);
        return;
    }
    const bool may_be_trusted = sender.server_oper && !known.empty();
    if (chat_refused_by_limits(sender.nick, sender.user, sender.host, may_be_trusted)) return;
    connection* conn = make_connection(may_be_trusted ? record_use::reserved_ok : record_use::untrusted);
    if (!conn) {
        notice_to(sender.nick, "Max users on noctua, dcc chat rejected");
        return;
    }
    notice_to(sender.nick, "Chat requested");
    set_peer(*conn, sender);
    conn->server_oper = may_be_trusted;
    const std::string local = offer_local_address(known);
    const auto address = parse_ip(local);
    const bool ipv6 = address && address->family == ip_family::ipv6;
    conn->fd.reset(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!conn->fd) {
        notice_to(sender.nick, "Error on open");
        close_connection(*conn);
        return;
    }
    const auto [low, high] = dcc_port_range();
    const int start = low + static_cast<int>(random() % (high - low + 1));
    // One address only: the offer names it, and nobody may reach the
    // listener through another.
    const int port = address ? bind_free_port(conn->fd.get(), local, low, high, start) : -1;
    // No free port in the range: nothing to offer, same answer as a failed listen.
    if (port < 0 || !make_non_blocking(conn->fd.get()) || ::listen(conn->fd.get(), LISTEN_BACKLOG) != 0) {
        notice_to(sender.nick, "Cannot DCC chat");
        close_connection(*conn);
        return;
    }
    conn->expected_peer = known;
    if (ipv6) {
        privmsg_to(sender.nick, "\x01" "DCC CHAT chat {} {}\x01", local, port);
    } else {
        std::uint32_t number = 0;
        std::memcpy(&number, address->bytes.data(), sizeof number);
        privmsg_to(sender.nick, "\x01" "DCC CHAT chat {} {}\x01", ntohl(number), port);
    }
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
    if (!conn.expected_peer.empty() && !dcc_peer_allowed(conn.expected_peer, address)) {
        // Whoever reaches the port first must not take the oper's place; he
        // may still register in a chat of his own.
        stranger_at_offer(conn, std::move(peer), address);
        return;
    }
    conn.fd = std::move(peer);  // closes the listening socket
    conn.peer_address = address;
    conn.last_activity = state().now;
    conn.fill = 0;
    // Nothing more to accept; the first writable state completes the set-up.
    conn.read = nullptr;
    conn.write = dcc_chat_established;
}

int dcc_accept_offer(const dcc_sender& sender, std::string_view address, int port) {
    if (!sender.server_oper && !has_userlist_password(sender.user, sender.host)) {
        notice_to(sender.nick, "You are not an operator");
        return DCC_NOT_STARTED;
    }
    if (chat_refused_by_limits(sender.nick, sender.user, sender.host, sender.server_oper)) return DCC_NOT_STARTED;
    connection* conn = make_connection(sender.server_oper ? record_use::reserved_ok : record_use::untrusted);
    if (!conn) {
        notice_to(sender.nick, "Max users on noctua, dcc chat rejected");
        return DCC_NO_SLOT;
    }
    set_peer(*conn, sender);
    // The monitor connects where the client's own offer said: the chat is
    // that client's.
    conn->server_oper = sender.server_oper;
    conn->last_activity = state().now;
    conn->peer_address = offered_address(address);
    const int fd = open_tcp_connection(conn->peer_address, port);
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
    conn.kind = KIND_CHAT;
    conn.read = dcc_chat_line;
    conn.timeout = 0;
    conn.write = nullptr;
    conn.close = dcc_chat_closed;
    conn.registration_name.clear();
    conn.flags = 0;
    if (conn.server_oper) {
        trust_chat(conn, matching_oper_entry(conn.user, conn.host));
    } else {
        conn.trusted = false;
        conn.deadline = state().now + UNTRUSTED_CHAT_SECONDS;
        conn.timeout_expired = close_unregistered;
    }
    send_motd(conn);
    send_to(conn, "Connected.  Send '.help' for commands.");
    if (!conn.trusted) send_line(conn, REGISTRATION_HINT);
}

void dcc_chat_closed(connection& conn) {
    if (conn.trusted)
        report_to_opers(ALL_OPERS, "Oper {} ({}@{}) has disconnected", conn.nick, conn.user, conn.host);
    close_connection(conn);
}
