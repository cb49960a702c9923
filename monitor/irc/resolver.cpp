// Name resolution through getaddrinfo, and socket addresses from texts.
#include "monitor/irc/resolver.hpp"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "monitor/irc/address.hpp"

namespace {

/// Frees a getaddrinfo result when its owner goes.
struct addrinfo_release {
    // unique_ptr calls this only for a non-null list.
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using addrinfo_list = std::unique_ptr<addrinfo, addrinfo_release>;

/// The text of the address in `sa`, empty for other families.
std::string text_of(const sockaddr* sa) {
    ip_address address;
    if (sa->sa_family == AF_INET) {
        // The family is set only in the IPv6 branch; here the default of `ip_address` stands.
        std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    } else if (sa->sa_family == AF_INET6) {
        address.family = ip_family::ipv6;
        std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    } else {
        return {};
    }
    return ip_text(address);
}

}  // namespace

// Asks getaddrinfo, then keeps each distinct address text at its first position, so callers can
// try them in the resolver's order.
std::optional<resolved_host> resolve_host(std::string_view host, int family) {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = family;
    // Fixing the socket type keeps getaddrinfo from listing an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* raw = nullptr;
    // A string_view need not end in a null byte, which getaddrinfo requires.
    const std::string name(host);
    if (getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0) return std::nullopt;
    const addrinfo_list list(raw);
    resolved_host out;
    // getaddrinfo puts the canonical name in the first entry only; without one the name asked for
    // stands in.
    out.official = list && list->ai_canonname ? list->ai_canonname : name;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        std::string text = text_of(a->ai_addr);
        if (text.empty()) continue;
        if (std::find(out.addresses.begin(), out.addresses.end(), text) == out.addresses.end())
            out.addresses.push_back(std::move(text));
    }
    // A returned result has at least one address; connect_to_server and bind_virtual_host call
    // front() without checking.
    if (out.addresses.empty()) return std::nullopt;
    return out;
}

// Fills the zeroed storage through the structure of the address's family, so fields not set here
// stay zero.
std::optional<socket_address> socket_address_of(std::string_view text, int port) {
    const auto address = parse_ip(text);
    if (!address) return std::nullopt;
    socket_address out;
    // Network byte order: port 6667 (0x1A0B) is stored as the bytes 1A 0B.
    const auto net_port = htons(static_cast<std::uint16_t>(port));
    if (address->family == ip_family::ipv4) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        sa->sin_port = net_port;
        std::memcpy(&sa->sin_addr, address->bytes.data(), 4);
        // The size of the family's own structure, not of the larger storage, is what bind and
        // connect receive.
        out.length = sizeof *sa;
        out.family = AF_INET;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = net_port;
        std::memcpy(&sa->sin6_addr, address->bytes.data(), 16);
        out.length = sizeof *sa;
        out.family = AF_INET6;
    }
    return out;
}
