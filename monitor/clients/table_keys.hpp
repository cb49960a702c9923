// The keys of the client tables: the bucket hash, the domain of a host and
// the class-C network of an address.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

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

/// Ends `ip` at its third dot (10.1.2.3 becomes 10.1.2); fewer dots leave
/// it unchanged.
template <std::size_t N>
void ip_class_of(fixed_text<N>& ip) {
    int dots = 0;
    for (std::size_t i = 0; ip.text[i]; ++i) {
        if (ip.text[i] == '.' && ++dots == 3) {
            ip.text[i] = '\0';
            return;
        }
    }
}

/// The mask that covers the addresses of one network key: "10.1.2" gives
/// "10.1.2.*". Reports print a client's network only through this.
inline std::string network_mask(std::string_view ip_class) {
    std::string mask(ip_class);
    mask += ".*";
    return mask;
}
