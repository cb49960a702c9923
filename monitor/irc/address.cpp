// Address parsing, normalisation, networks and prefix matching.
#include "monitor/irc/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

/// The 32-bit value of a dotted IPv4 address "a.b.c.d", none otherwise.
/// Looser than the resolver (leading zeros pass), as host masks have
/// always been read.
std::optional<std::uint32_t> ipv4_value(std::string_view text) {
    std::uint32_t value = 0;
    // Each octet takes at most three digits and is read as decimal, so "010" is 10. A fourth digit
    // is left over and fails the next dot test or the final check for trailing text.
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        unsigned octet = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + std::min<std::size_t>(text.size(), 3), octet);
        if (error != std::errc{} || end == text.data() || octet > 255) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        value = value << 8 | octet;
    }
    if (!text.empty()) return std::nullopt;
    return value;
}

/// The bit count after the "/" of a mask, at most `most`; none otherwise.
std::optional<int> prefix_bits(std::string_view text, int most) {
    int bits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // The number must fill the whole text, so "24x" fails. A minus sign is accepted by from_chars
    // for an int, hence the test for negative values.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || bits < 0 || bits > most)
        return std::nullopt;
    return bits;
}

/// True when the first `bits` bits of the two byte strings agree.
bool same_prefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, int bits) {
    const auto whole = static_cast<std::size_t>(bits / 8);
    if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
    // This return is also a bounds guard: at 128 bits `whole` is 16, one past the last byte.
    if (bits % 8 == 0) return true;
    // For 60 bits, seven bytes are compared whole and the eighth under 0xF0.
    const auto keep = static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
    return (a[whole] & keep) == (b[whole] & keep);
}

/// `address` with every bit after the first `bits` cleared.
ip_address masked(ip_address address, int bits) {
    // At 60 bits, bytes 0 to 6 stay, byte 7 keeps its upper four bits and bytes 8 to 15 become
    // zero.
    for (int i = 0; i < 16; ++i) {
        const int from = i * 8;
        if (from >= bits)
            address.bytes[static_cast<std::size_t>(i)] = 0;
        else if (from + 8 > bits)
            address.bytes[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(0xFF << (from + 8 - bits));
    }
    return address;
}

/// The IPv4 address of an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
bool unmap(ip_address& address) {
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address.bytes.data(), mapped, sizeof mapped) != 0) return false;
    std::memmove(address.bytes.data(), address.bytes.data() + 12, 4);
    // Equality compares all 16 bytes, so the tail must be zero for a mapped address to equal the
    // same one parsed from dotted form.
    std::fill(address.bytes.begin() + 4, address.bytes.end(), std::uint8_t{0});
    address.family = ip_family::ipv4;
    return true;
}

}  // namespace

// The result is a view into `ip` and must not outlive it; network_of copies it into a string for
// that reason.
std::string_view class_c(std::string_view ip) {
    int dots = 0;
    for (std::size_t i = 0; i < ip.size(); ++i)
        if (ip[i] == '.' && ++dots == 3) return ip.substr(0, i);
    return ip;
}

std::optional<ip_address> parse_ip(std::string_view text) {
    // The length check keeps the copy within its buffer, which has one extra byte for the NUL that
    // inet_pton needs.
    if (text.empty() || text.size() > IP_TEXT_MAX) return std::nullopt;
    char copy[IP_TEXT_MAX + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    ip_address address;
    if (text.find(':') == std::string_view::npos) {
        if (inet_pton(AF_INET, copy, address.bytes.data()) != 1) return std::nullopt;
        return address;
    }
    if (inet_pton(AF_INET6, copy, address.bytes.data()) != 1) return std::nullopt;
    address.family = ip_family::ipv6;
    unmap(address);
    return address;
}

std::string ip_text(const ip_address& address) {
    char text[INET6_ADDRSTRLEN];
    const int af = address.family == ip_family::ipv4 ? AF_INET : AF_INET6;
    if (!inet_ntop(af, address.bytes.data(), text, sizeof text)) return {};
    return text;
}

std::optional<std::string> normalised_ip(std::string_view text) {
    const auto address = parse_ip(text);
    if (!address) return std::nullopt;
    return ip_text(*address);
}

bool is_ip_address(std::string_view text) { return parse_ip(text).has_value(); }

bool same_ip(std::string_view a, std::string_view b) {
    const auto x = parse_ip(a);
    const auto y = parse_ip(b);
    // Two identical texts that are not addresses compare as false.
    return x && y && *x == *y;
}

bool is_unknown_ip(std::string_view text) {
    if (text.empty() || text == "255.255.255.255") return true;
    const auto address = parse_ip(text);
    // The comparison is with all-zero bytes of the same family, so every spelling of the
    // unspecified address matches, while text that does not parse gives false.
    return address && *address == ip_address{address->family, {}};
}

int clamp_ipv6_prefix(int prefix) { return std::clamp(prefix, IPV6_PREFIX_MIN, IPV6_PREFIX_MAX); }

std::string network_of(std::string_view ip, int ipv6_prefix) {
    if (ip.find(':') == std::string_view::npos) return std::string(class_c(ip));
    const auto address = parse_ip(ip);
    // Text with a colon that does not parse still gets a key, by the same third-dot rule as a host
    // name.
    if (!address) return std::string(class_c(ip));
    if (address->family == ip_family::ipv4) return std::string(class_c(ip_text(*address)));
    // Only the limits of an address apply here, not IPV6_PREFIX_MIN and IPV6_PREFIX_MAX, so a
    // caller that wants those must use clamp_ipv6_prefix first.
    const int bits = std::clamp(ipv6_prefix, 0, 128);
    std::string key = ip_text(masked(*address, bits));
    key += '/';
    key += std::to_string(bits);
    return key;
}

std::string network_pattern(std::string_view network) {
    std::string out(network);
    // The slash tells the two key forms apart; a key without one gets the wildcard even when it
    // has fewer than three parts.
    if (network.find('/') == std::string_view::npos) out += ".*";
    return out;
}

std::optional<int> cidr_match(std::string_view mask, std::string_view name) {
    const std::size_t slash = mask.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view network_text = mask.substr(0, slash);
    const std::string_view bits_text = mask.substr(slash + 1);
    if (network_text.find(':') == std::string_view::npos) {
        const auto network = ipv4_value(network_text);
        const auto bits = prefix_bits(bits_text, 32);
        const auto address = ipv4_value(name);
        if (!network || !bits || !address) return std::nullopt;
        // Shifting a 32-bit value by 32 is undefined, so zero bits need their own case, which
        // matches every address. For /24 the mask is 0xFFFFFF00.
        const std::uint32_t keep = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
        return (*address & keep) == (*network & keep) ? 0 : 1;
    }
    const auto network = parse_ip(network_text);
    const auto bits = prefix_bits(bits_text, 128);
    // A mask written as an IPv4-mapped address parses as IPv4 and so gives none here.
    if (!network || network->family != ip_family::ipv6 || !bits) return std::nullopt;
    const auto address = parse_ip(name);
    if (!address || address->family != ip_family::ipv6) return std::nullopt;
    return same_prefix(address->bytes, network->bytes, *bits) ? 0 : 1;
}

std::optional<std::string> ipv6_ban_mask(std::string_view text, int prefix) {
    const auto address = parse_ip(text);
    if (!address || address->family != ip_family::ipv6) return std::nullopt;
    // Beyond the limit the full address is returned without a "/bits" suffix. Otherwise "::5" at
    // 64 becomes "::/64" and then "0::/64".
    if (prefix > IPV6_BAN_PREFIX_MAX) return irc_param(ip_text(*address));
    return irc_param(network_of(text, prefix));
}

std::string irc_param(std::string_view text) {
    std::string out;
    // The added zero leaves the address unchanged, since "::" already stands for a run of zero
    // groups.
    if (!text.empty() && text.front() == ':') out += '0';
    out += text;
    return out;
}
