// Host names to addresses, and address texts to socket addresses, for the
// server link, the virtual host and DCC, in either family.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The addresses of a host, as normalised texts without repeats, with the
/// host's official name. The order is the one getaddrinfo gives (the
/// system's address preference) and nothing here changes it: the server
/// link tries the addresses in this order, the next one only when a connect
/// to the one before has failed (server_link.cpp).
struct resolved_host {
    std::vector<std::string> addresses;
    std::string official;
};

/// Resolves `host` (a name or an address text) to its stream addresses of
/// `family` (AF_UNSPEC: both); none when it has none.
std::optional<resolved_host> resolve_host(std::string_view host, int family = AF_UNSPEC);

/// A socket address with its length and family.
struct socket_address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

/// The socket address of an address text and a port; none when the text is
/// no address.
std::optional<socket_address> socket_address_of(std::string_view address, int port);
