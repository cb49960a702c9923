// Client addresses of both families: parsing, the one text form they are
// stored and compared in, the network a client is grouped under, prefix
// matching of CIDR masks, and the forms an address takes in ban masks and
// IRC parameters. Every address decision of the monitor goes through here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/core/field_widths.hpp"

/// The IPv6 prefix clients are grouped and network-banned by, and the range
/// a configured prefix is kept in: the server refuses bans wider than /48,
/// and a group narrower than /64 splits what one subscriber gets.
inline constexpr int IPV6_PREFIX_DEFAULT = 64;
inline constexpr int IPV6_PREFIX_MIN = 48;
inline constexpr int IPV6_PREFIX_MAX = 64;
/// The server accepts IPv6 bans of /126 to /128 but they match nobody.
inline constexpr int IPV6_BAN_PREFIX_MAX = 125;

enum class ip_family { ipv4, ipv6 };

/// A parsed address; an IPv4 address fills the first four bytes.
struct ip_address {
    ip_family family = ip_family::ipv4;
    std::array<std::uint8_t, 16> bytes{};

    int bits() const { return family == ip_family::ipv4 ? 32 : 128; }
    bool operator==(const ip_address&) const = default;
};

/// The address written in `text` (dotted IPv4 or any IPv6 form); an
/// IPv4-mapped IPv6 address is its IPv4 address. None for anything else.
std::optional<ip_address> parse_ip(std::string_view text);

/// The normalised text of an address (lower case, shortest IPv6 form).
std::string ip_text(const ip_address& address);

/// `text` in normalised form when it is an address, else none.
std::optional<std::string> normalised_ip(std::string_view text);

/// True when `text` is an address of either family.
bool is_ip_address(std::string_view text);

/// True when both texts are addresses and name the same one, however
/// each is written.
bool same_ip(std::string_view a, std::string_view b);

/// True for an address that names no client: empty, the unspecified
/// address of either family, or the IPv4 broadcast the server shows for
/// hidden ones.
bool is_unknown_ip(std::string_view text);

/// `prefix` kept within IPV6_PREFIX_MIN..IPV6_PREFIX_MAX.
int clamp_ipv6_prefix(int prefix);

/// The class-C network of a text: what comes before its third dot (all of
/// it when it has fewer).
std::string_view class_c(std::string_view ip);

/// The network of an address text, the key clients are grouped by: for
/// IPv4 (and any text without ":") the text before its third dot
/// (10.1.2.3 gives 10.1.2); for IPv6 the first `ipv6_prefix` bits in CIDR
/// form (2001:db8:1:2::5 at 64 gives 2001:db8:1:2::/64).
std::string network_of(std::string_view ip, int ipv6_prefix);

/// A network key as operators read it: "10.1.2.*", or the CIDR form.
std::string network_pattern(std::string_view network);

/// A mask "address/bits" against an address: 0 when the first `bits` bits
/// agree, 1 when they do not; none when the mask or the name is not of that
/// form or the families differ.
std::optional<int> cidr_match(std::string_view mask, std::string_view name);

/// The address as an IPv6 ban mask: the network of `prefix` bits in CIDR
/// form, or the bare address when `prefix` is beyond what the server bans
/// by. None when `text` is no IPv6 address.
std::optional<std::string> ipv6_ban_mask(std::string_view text, int prefix);

/// `text` safe as an IRC parameter: one that begins with ":" would be read
/// as the last parameter, so an address such as "::5" is written "0::5".
std::string irc_param(std::string_view text);
