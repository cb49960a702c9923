// Bucket hash and key derivation of the client tables.
#include "monitor/clients/table_keys.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/state.hpp"

namespace {

/// A byte taken as a signed 8-bit value, widened with its sign.
std::uint32_t signed_byte(char c) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
}

/// True for a decimal digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Where the domain of a name host begins: after the second dot from the
/// end, or the third when the last label has two characters.
std::string_view name_domain(std::string_view host) {
    const std::size_t last = host.rfind('.');
    if (last == std::string_view::npos) return host;
    const int wanted = host.size() - last - 1 == 2 ? 3 : 2;
    int seen = 0;
    for (std::size_t i = host.size(); i-- > 0;) {
        if (host[i] == '.' && ++seen == wanted) return host.substr(i + 1);
    }
    return host;
}

/// True when `text` may be written as an address: it holds ":" or only
/// digits and dots. A text with other characters never parses as one.
bool may_be_address(std::string_view text) {
    return text.find(':') != std::string_view::npos ||
           (!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos);
}

std::optional<ip_address> address_in(std::string_view text) {
    return may_be_address(text) ? parse_ip(text) : std::nullopt;
}

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

constexpr std::uint64_t EACH_BYTE = 0x0101010101010101ULL;

/// Eight bytes with their ASCII capitals in lower case, as `ascii_lower`
/// does one at a time: a byte gets 0x20 when its low seven bits are
/// 'A' to 'Z' and its high bit is clear. No sum carries into the next byte.
std::uint64_t lower_ascii_word(std::uint64_t word) {
    const std::uint64_t low7 = word & (0x7f * EACH_BYTE);
    const std::uint64_t from_a = low7 + (0x80 - 'A') * EACH_BYTE;
    const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * EACH_BYTE;
    const std::uint64_t capital = from_a & ~past_z & ~word & (0x80 * EACH_BYTE);
    return word | capital >> 2;
}

}  // namespace

int table_hash(std::string_view key) {
    std::uint32_t v = 0;
    if (!key.empty() && key[0] != '\0') {
        v = signed_byte(key[0]);
        if (key.size() > 1 && key[1] != '\0') {
            v |= signed_byte(key[1]) << 8;
            if (key.size() > 2 && key[2] != '\0') {
                v |= signed_byte(key[2]) << 16;
                if (key.size() > 3 && key[3] != '\0') v |= static_cast<std::uint32_t>(static_cast<unsigned char>(key[3])) << 24;
            }
        }
    }
    const std::int32_t folded = static_cast<std::int32_t>(v) % TABLE_BUCKETS;
    // Keys with high bytes give negative values; fold them into range.
    return folded < 0 ? folded + TABLE_BUCKETS : folded;
}

std::string_view domain_of(std::string_view host, numeric_domain& scratch) {
    if (!host.empty() && is_digit(host[0])) {
        constexpr std::size_t most_copied = 18;
        std::size_t n = 0;
        int dots = 0;
        for (; n < host.size() && n < most_copied; ++n) {
            const char c = host[n];
            if (!is_digit(c) && c != '.') break;
            scratch.text[n] = c;
            if (c == '.' && ++dots == 3) {
                scratch.text[n + 1] = '*';
                scratch.text[n + 2] = '\0';
                return scratch.view();
            }
        }
    }
    return name_domain(host);
}

std::optional<std::string_view> domain_of_suffix(std::string_view suffix) {
    const std::string_view domain = name_domain(suffix);
    if (domain.size() == suffix.size()) return std::nullopt;
    return domain;
}

bool outside_name_domain(std::string_view host, std::string_view ip) {
    // Every connect asks: the common hosts and addresses are told by a
    // glance at their characters.
    const auto address_char = [](char c) {
        return is_digit(c) || c == '.' || c == ':' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (const char c : ip)
        if (!address_char(c)) return true;
    if (host.empty() || !is_digit(host[0])) return false;
    if (host.find_first_not_of("0123456789.") == std::string_view::npos) return false;
    numeric_domain scratch;
    return domain_of(host, scratch).data() == scratch.text;
}

int ipv6_network_prefix() { return clamp_ipv6_prefix(state().config.ipv6_prefix); }

std::string client_network(std::string_view ip) { return network_of(ip, ipv6_network_prefix()); }

client_address client_address_of(std::string_view ip) {
    client_address out;
    if (ip.empty()) {
        out.ip.assign("0.0.0.0");
    } else if (ip.find(':') == std::string_view::npos) {
        out.ip.assign(ip);  // a dotted address is in its one form already
    } else {
        const auto normal = normalised_ip(ip);
        out.ip.assign(normal ? std::string_view(*normal) : ip);
    }
    out.network.assign(client_network(out.ip.view()));
    return out;
}

bool same_named_host(std::string_view a, std::string_view b) {
    if (a == b) return true;  // the common case, and one text names one host
    // Letters in an address are hex digits, which parse in either case: a
    // text equal to an address ignoring case is that address.
    if (const auto x = address_in(a)) {
        const auto y = address_in(b);
        return y && *x == *y;
    }
    return ascii_iequals(a, b);
}

std::uint64_t named_host_hash(std::string_view text) {
    if (const auto address = address_in(text)) {
        std::uint64_t h = FNV_OFFSET;
        const auto mix = [&h](std::uint8_t byte) { h = (h ^ byte) * FNV_PRIME; };
        mix(address->family == ip_family::ipv4 ? 4 : 6);
        for (const std::uint8_t byte : address->bytes) mix(byte);
        return h;
    }
    return folded_hash(text);
}

std::uint64_t folded_hash(std::string_view text) {
    // Eight bytes a step: every connect and exit hashes its host and network.
    std::uint64_t h = FNV_OFFSET ^ text.size();
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ lower_ascii_word(word)) * FNV_PRIME;
        h ^= h >> 29;
    };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        mix(word);
    }
    if (at < text.size()) {
        std::uint64_t word = 0;
        for (std::size_t i = text.size(); i-- > at;) word = word << 8 | static_cast<std::uint8_t>(text[i]);
        mix(word);
    }
    // The index takes the low bits: let every byte reach them.
    h ^= h >> 32;
    h *= FNV_PRIME;
    return h ^ h >> 29;
}
