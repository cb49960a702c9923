// Bucket hash and key derivation of the client tables.
#include "monitor/clients/table_keys.hpp"

#include <cstdint>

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
