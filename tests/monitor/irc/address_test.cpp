// Addresses of both families: parsing and the one text form, networks,
// prefix matching, ban masks and IRC parameters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "monitor/irc/address.hpp"
#include "monitor/irc/match.hpp"

namespace {

using opt = std::optional<std::string>;

// An empty `normal` marks text that is no address. Both functions are checked on each row, so that
// is_ip_address accepts exactly the rows for which normalised_ip gives a result.
TEST(Address, ParsingAndNormalisation) {
    struct Case {
        const char* text;
        opt normal;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"2001:db8::5", "2001:db8::5"},
        {"2001:DB8:0::5", "2001:db8::5"},
        {"2001:0db8:0000:0000:0000:0000:0000:0005", "2001:db8::5"},
        {"::1", "::1"},
        {"0::1", "::1"},  // the server's own form of an address beginning with ":"
        {"::", "::"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:10.1.2.3", "10.1.2.3"},  // an IPv4 client on an IPv6 socket is an IPv4 client
        {"::ffff:a01:203", "10.1.2.3"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"", std::nullopt},
        {"10.1.2", std::nullopt},
        {"010.1.2.3", std::nullopt},
        {"10.1.2.256", std::nullopt},
        {"2001:db8::5::1", std::nullopt},
        {"2001:db8::g", std::nullopt},
        {"[2001:db8::5]", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"dial1.example.com", std::nullopt},
        {"0000:0000:0000:0000:0000:0000:0000:0000:0001", std::nullopt},  // 46 characters: longer than any address
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalised_ip(c.text), c.normal) << c.text;
        EXPECT_EQ(is_ip_address(c.text), c.normal.has_value()) << c.text;
    }
}

// The comparison is between addresses and not strings. Text that does not parse equals nothing,
// not even itself, so two identical host names or two empty strings give false.
TEST(Address, SameAddressWhateverItsForm) {
    EXPECT_TRUE(same_ip("2001:DB8:0::5", "2001:db8::5"));
    EXPECT_TRUE(same_ip("0::1", "::1"));
    EXPECT_TRUE(same_ip("::ffff:10.1.2.3", "10.1.2.3"));
    EXPECT_FALSE(same_ip("2001:db8::5", "2001:db8::6"));
    EXPECT_FALSE(same_ip("10.1.2.3", "10.1.2.4"));
    EXPECT_FALSE(same_ip("host", "host"));  // names are no addresses
    EXPECT_FALSE(same_ip("", ""));
}

// Unknown covers the empty string, the all-zero address of either family in any of the spellings
// here, and the IPv4 broadcast address. Loopback and text that is no address do not count as
// unknown.
TEST(Address, UnknownAddresses) {
    for (const char* t : {"", "0.0.0.0", "255.255.255.255", "::", "0::0"}) EXPECT_TRUE(is_unknown_ip(t)) << t;
    for (const char* t : {"10.1.2.3", "::1", "2001:db8::5", "not-an-ip"}) EXPECT_FALSE(is_unknown_ip(t)) << t;
}

// The prefix length matters for IPv6 alone. IPv4 and unparsable text ignore it, which is why
// 1.2.3.4.5 with 48 still gives 1.2.3.
TEST(Address, Networks) {
    struct Case {
        const char* ip;
        int prefix;
        const char* network;
        const char* pattern;
    };
    // A prefix may end inside a group: /56 covers three whole groups and the upper 8 bits of the
    // fourth, so 2ff is cut to 200. A mapped IPv4 address is reduced to its IPv4 form first and
    // then cut at the third dot.
    const Case cases[] = {
        // IPv4: the text before the third dot, whatever the text is.
        {"10.1.2.3", 64, "10.1.2", "10.1.2.*"},
        {"0.0.0.0", 64, "0.0.0", "0.0.0.*"},
        {"10.1.2", 64, "10.1.2", "10.1.2.*"},
        {"1.2.3.4.5", 48, "1.2.3", "1.2.3.*"},
        {"not-an-ip", 64, "not-an-ip", "not-an-ip.*"},
        {"::ffff:10.1.2.3", 64, "10.1.2", "10.1.2.*"},
        // IPv6: the prefix in CIDR form, from any textual form.
        {"2001:db8:1:2:3:4:5:6", 64, "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::5", 64, "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:3:4:5:6", 48, "2001:db8:1::/48", "2001:db8:1::/48"},
        {"2001:db8:1:2ff:3:4:5:6", 56, "2001:db8:1:200::/56", "2001:db8:1:200::/56"},
        {"2001:db8:1:2:3:4:5:6", 128, "2001:db8:1:2:3:4:5:6/128", "2001:db8:1:2:3:4:5:6/128"},
        {"::5", 64, "::/64", "::/64"},
        {"2001:db8::zz", 64, "2001:db8::zz", "2001:db8::zz.*"},  // no address: kept as text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(network_of(c.ip, c.prefix), c.network) << c.ip << " /" << c.prefix;
        // The pattern is built from the network text alone. A CIDR network is already a usable
        // mask and stays as it is, and other text gets ".*" appended.
        EXPECT_EQ(network_pattern(network_of(c.ip, c.prefix)), c.pattern) << c.ip;
    }
    // The result is held between 48 and 64: values inside the range pass unchanged, 32 is raised
    // to 48 and 128 is lowered to 64.
    EXPECT_EQ(clamp_ipv6_prefix(64), 64);
    EXPECT_EQ(clamp_ipv6_prefix(56), 56);
    EXPECT_EQ(clamp_ipv6_prefix(32), 48);
    EXPECT_EQ(clamp_ipv6_prefix(128), 64);
}

// The result has three states: 0 for a match, 1 for an address of the right family outside the
// block, and no value when the prefix test does not apply. The last covers a missing slash, a bad
// or too long prefix, a name that is no address, and mixed families.
TEST(Address, CidrMasksMatchTheirFamilyByPrefix) {
    struct Case {
        const char* mask;
        const char* name;
        std::optional<int> result;
    };
    // With /55 the fourth group contributes its upper 7 bits, a mask of fe00. 200 and 3ff both
    // reduce to 200 and match, while 400 stays 400 and does not. The limits are 32 and 128 bits,
    // so /33 and /129 give no value, and /0 takes any address of its own family.
    const Case cases[] = {
        {"10.1.0.0/16", "10.1.2.3", 0},
        {"10.1.0.0/16", "10.2.2.3", 1},
        {"10.1.2.3/32", "10.1.2.3", 0},
        {"0.0.0.0/0", "192.168.1.1", 0},
        {"10.1.0.0/33", "10.1.2.3", std::nullopt},
        {"2001:db8::/32", "2001:db8:ffff::1", 0},
        {"2001:db8::/32", "2001:DB8:0::5", 0},
        {"2001:db8::/32", "2001:db9::1", 1},
        {"2001:db8:1:2::/64", "2001:db8:1:2:ffff::1", 0},
        {"2001:db8:1:2::/64", "2001:db8:1:3::1", 1},
        {"2001:db8:1:200::/55", "2001:db8:1:3ff::1", 0},  // a prefix inside a group of four digits
        {"2001:db8:1:200::/55", "2001:db8:1:400::1", 1},
        {"::1/128", "0::1", 0},
        {"::/0", "2001:db8::1", 0},
        {"2001:db8::/129", "2001:db8::1", std::nullopt},
        {"2001:db8::/32", "10.1.2.3", std::nullopt},      // families differ: no prefix test
        {"10.0.0.0/8", "2001:db8::1", std::nullopt},
        {"2001:db8::/32", "host.example.com", std::nullopt},
        {"2001:db8::/x", "2001:db8::1", std::nullopt},
        {"2001:db8::", "2001:db8::", std::nullopt},       // no "/": not a CIDR mask
    };
    for (const auto& c : cases) EXPECT_EQ(cidr_match(c.mask, c.name), c.result) << c.mask << " " << c.name;
}

// As with cidr_match, 0 means a match. When the prefix test gives no answer the mask is compared
// as text, which is how a CIDR string can match its own spelling in the last check.
TEST(Address, HostMasksMatchIpv6ByPrefixAndOtherwiseAsText) {
    EXPECT_EQ(match("2001:db8::/32", "2001:db8:5::1"), 0);
    EXPECT_EQ(match("2001:db8::/32", "2001:db9::1"), 1);
    EXPECT_EQ(match("2001:db8:*", "2001:db8:5::1"), 0);   // a wildcard mask matches the text
    EXPECT_EQ(match("2001:db8:*", "2001:DB8:5::1"), 0);
    EXPECT_EQ(match("*::1", "2001:db8::1"), 0);
    EXPECT_EQ(match("2001:db8::/32", "2001:db8::/32"), 0);  // a name that is no address: text
}

// No value means that the address gets no IPv6 mask, which holds for IPv4, mapped IPv4 and host
// names.
TEST(Address, Ipv6BanMasks) {
    struct Case {
        const char* ip;
        int prefix;
        opt mask;
    };
    // The mask is the network cut at the given prefix, up to /125 here. A result that would start
    // with a colon gets a leading zero, so the network of ::5 is written 0::/64.
    const Case cases[] = {
        {"2001:db8:1:2::5", 64, "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::5", 48, "2001:db8:1::/48"},
        {"2001:db8:1:2::5", 125, "2001:db8:1:2::/125"},
        // The server accepts /126 to /128 but they ban nobody: the address instead.
        {"2001:db8:1:2::5", 126, "2001:db8:1:2::5"},
        {"2001:db8:1:2::5", 128, "2001:db8:1:2::5"},
        {"::5", 64, "0::/64"},
        {"::5", 128, "0::5"},
        {"10.1.2.3", 64, std::nullopt},
        {"::ffff:10.1.2.3", 64, std::nullopt},
        {"dial1.example.com", 64, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ipv6_ban_mask(c.ip, c.prefix), c.mask) << c.ip << " /" << c.prefix;
}

// In an IRC line a leading colon starts the trailing parameter, so ::1 in a middle position would
// swallow what follows it. The added zero leaves the address unchanged: normalised_ip reads 0::1
// back as ::1. Other text, the empty string included, passes through.
TEST(Address, IrcParametersNeverBeginWithAColon) {
    EXPECT_EQ(irc_param("::1"), "0::1");
    EXPECT_EQ(irc_param("::"), "0::");
    EXPECT_EQ(irc_param("2001:db8::1"), "2001:db8::1");
    EXPECT_EQ(irc_param("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(irc_param("irc.example.net"), "irc.example.net");
    EXPECT_EQ(irc_param(""), "");
}

}  // namespace
