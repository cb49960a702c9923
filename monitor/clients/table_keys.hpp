// The keys of the client tables: the bucket hash, the domain of a host,
// the network of an address, and the host a wildcard-free ban names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/irc/address.hpp"

/// Buckets of every client table.
inline constexpr int TABLE_BUCKETS = 3001;

/// A NUL-terminated text of at most N-1 characters inside a record;
/// longer input is cut on assignment.
template <std::size_t N>
struct fixed_text {
    char text[N] = {};

    /// Copies at most N-1 characters of `value`.
    void assign(std::string_view value) {
        const std::size_t n = value.size() < N - 1 ? value.size() : N - 1;
        if (n) std::memcpy(text, value.data(), n);
        text[n] = '\0';
    }
    std::string_view view() const { return std::string_view(text); }
    bool empty() const { return text[0] == '\0'; }
    void clear() { text[0] = '\0'; }
};

/// The bucket (0..3000) of `key`: its first four bytes as one 32-bit value,
/// the first three sign-extended, modulo 3001. Keys that share their first
/// four bytes share a bucket.
int table_hash(std::string_view key);

/// Room for the domain of a numeric host ("10.1.2.*").
using numeric_domain = fixed_text<21>;

/// The domain of `host`: for a numeric host its first three parts and "*"
/// (written to `scratch`); otherwise the last two labels, or three when the
/// last is a two-letter country code; the whole host when it has fewer.
std::string_view domain_of(std::string_view host, numeric_domain& scratch);

/// The domain `domain_of` gives every name host that ends in `suffix`
/// (ASCII case aside): the part after the dot the domain begins at, when
/// `suffix` holds that dot. None when the domain would reach past it.
std::optional<std::string_view> domain_of_suffix(std::string_view suffix);

/// True for a client that a wildcard ban of a domain may cover though the
/// domain table keeps it under another key: its host begins like an
/// address but goes on as a name ("10.1.2.example.org" is under
/// "10.1.2.*"), or its address text holds a character no address has.
bool outside_name_domain(std::string_view host, std::string_view ip);

/// Ends `ip` at its third dot (10.1.2.3 becomes 10.1.2); fewer dots leave
/// it unchanged.
template <std::size_t N>
void ip_class_of(fixed_text<N>& ip) {
    ip.text[class_c(ip.view()).size()] = '\0';
}

/// Room for an address text, and for the network key made from it.
using ip_field = fixed_text<IP_TEXT_MAX + 1>;

/// A client's address as the tables keep it, with its network.
struct client_address {
    ip_field ip;       // normalised; "0.0.0.0" when none was given
    ip_field network;  // `client_network` of ip
};

/// The address text of a notice or TRACE line as the tables keep it.
client_address client_address_of(std::string_view ip);

/// The configured IPv6 prefix, kept within IPV6_PREFIX_MIN..IPV6_PREFIX_MAX.
int ipv6_network_prefix();

/// The network a client's address groups under: the class-C of an IPv4
/// address (as `ip_class_of`), the configured prefix of an IPv6 one. Clone
/// grouping, reports and per-network counts all use this.
std::string client_network(std::string_view ip);

/// True when a ban host without wildcards or "/" that reads `a` covers
/// the host or address `b`, as the host-mask match decides it: both name
/// one address however each is written, or neither is an address and they
/// are equal ignoring ASCII case.
bool same_named_host(std::string_view a, std::string_view b);

/// A hash that agrees with `same_named_host`: texts it takes for one
/// host hash alike.
std::uint64_t named_host_hash(std::string_view text);

/// A hash of `text` with ASCII case ignored: it agrees with `ascii_iequals`.
std::uint64_t folded_hash(std::string_view text);
