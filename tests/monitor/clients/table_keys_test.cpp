// The bucket hash and the keys derived from a client's host and address.
#include <gtest/gtest.h>

#include <string>

#include "monitor/clients/table_keys.hpp"
#include "monitor/core/state.hpp"

// The first four bytes of the key are read as one little-endian number and taken modulo 3001.
// "abc" gives 97 + 98*256 + 99*65536 = 6513249, which leaves 1079. An empty key lands in bucket 0.
TEST(TableHash, Examples) {
    struct Case {
        std::string key;
        int bucket;
    };
    const Case cases[] = {
        {"a", 97},
        {"abc", 1079},
        {"1.2.3", 2301},
        {"", 0},
        {"ab", (97 | 98 << 8) % 3001},
        {"abcd", static_cast<int>((97u | 98u << 8 | 99u << 16 | 100u << 24) % 3001u)},
    };
    for (const auto& c : cases) EXPECT_EQ(table_hash(c.key), c.bucket) << c.key;
}

// dial1 and dial2 both hash as "dial", so one chain can hold clients of different hosts, and a
// walk that wants one host must still compare the whole key.
TEST(TableHash, OnlyTheFirstFourBytesCountAndCaseMatters) {
    EXPECT_EQ(table_hash("dial1.example.com"), table_hash("dial2.example.com"));
    EXPECT_EQ(table_hash("abcd"), table_hash("abcdefgh"));
    EXPECT_NE(table_hash("abc"), table_hash("ABC"));
}

TEST(TableHash, HighBytesStayInRange) {
    // Bytes above 0x7f are tried at each of the four positions that count. Where char is signed
    // they can turn the number negative, and a bare remainder would then index before the first
    // bucket.
    for (const std::string key : {"\xff", "\x80\x80", "\xc3\xa9t\xc3", "a\xff", "ab\xfe", "abc\xff", "\xff\xff\xff\xff"}) {
        const int b = table_hash(key);
        EXPECT_GE(b, 0);
        EXPECT_LT(b, TABLE_BUCKETS);
    }
    // Sign extension of the first byte: 0xff is -1, folded to 3000.
    EXPECT_EQ(table_hash("\xff"), 3000);
}

TEST(DomainOf, Table) {
    struct Case {
        std::string host;
        std::string domain;
    };
    const Case cases[] = {
        {"192.168.10.20", "192.168.10.*"},
        {"10.1.2.3", "10.1.2.*"},
        {"123abc.example.net", "example.net"},  // digit first, but not numeric
        {"localhost", "localhost"},
        {"dial1.pop.example.com", "example.com"},
        {"a.b.example.co.uk", "example.co.uk"},
        {"example.co.uk", "example.co.uk"},
        {"example.com", "example.com"},
        {"host7.example.com", "example.com"},
        {"10.1.2", "1.2"},                              // no third dot: a name
        {"1234567890123.1.2.3", "1234567890123.1.2.*"},  // third dot is the 18th character
        {"12345678901234.1.2.3", "2.3"},                 // 19th: too long to be numeric
        {"", ""},
    };
    for (const auto& c : cases) {
        // A result such as 10.1.2.* is no part of the host's own text, so the caller lends the
        // storage for it, which has to outlive the comparison below.
        numeric_domain scratch;
        EXPECT_EQ(domain_of(c.host, scratch), c.domain) << c.host;
    }
}

// The text is cut in place before its third dot. With fewer dots it stays whole, and the parts
// need not be digits: a.b.c.d.e becomes a.b.c.
TEST(IpClassOf, Table) {
    struct Case {
        std::string ip, expected;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2"}, {"0.0.0.0", "0.0.0"}, {"1.2.3", "1.2.3"}, {"", ""}, {"a.b.c.d.e", "a.b.c"}};
    for (const auto& c : cases) {
        fixed_text<20> ip;
        ip.assign(c.ip);
        ip_class_of(ip);
        EXPECT_EQ(ip.view(), c.expected) << c.ip;
    }
}

// A fixed_text<10> holds nine characters; anything longer is cut without an error.
TEST(FixedText, CutsToItsSize) {
    fixed_text<10> t;
    t.assign("averylongnickname");
    EXPECT_EQ(t.view(), "averylong");
    t.assign("");
    EXPECT_TRUE(t.empty());
}

// Prefixes outside 48 to 64 are pulled to the nearer end: 32 acts as 48 and 128 as 64. Text that
// is no valid address is kept as it is and serves as its own network.
TEST(ClientAddress, NormalisedAddressAndItsNetwork) {
    struct Case {
        std::string given;
        int prefix;
        std::string ip, network;
    };
    const Case cases[] = {
        {"10.1.2.3", 64, "10.1.2.3", "10.1.2"},
        {"", 64, "0.0.0.0", "0.0.0"},
        {"010.1.2.3", 64, "010.1.2.3", "010.1.2"},  // dotted text is kept as the server wrote it
        {"2001:DB8:0:1:0::5", 64, "2001:db8:0:1::5", "2001:db8:0:1::/64"},
        {"2001:db8:0:1::5", 48, "2001:db8:0:1::5", "2001:db8::/48"},
        {"2001:db8:aa:1::5", 56, "2001:db8:aa:1::5", "2001:db8:aa::/56"},
        // The network prefix is kept where the server bans by it.
        {"2001:db8:aa:1::5", 32, "2001:db8:aa:1::5", "2001:db8:aa::/48"},
        {"2001:db8:aa:1:2::5", 128, "2001:db8:aa:1:2::5", "2001:db8:aa:1::/64"},
        {"0::1", 64, "::1", "::/64"},
        {"::ffff:10.1.2.3", 64, "10.1.2.3", "10.1.2"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", 64, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
         "ffff:ffff:ffff:ffff::/64"},
        {"2001:db8::zz", 64, "2001:db8::zz", "2001:db8::zz"},
    };
    for (const auto& c : cases) {
        // The prefix is read from the shared configuration while the network is derived, so it has
        // to be set before the call.
        state().config.ipv6_prefix = c.prefix;
        const client_address a = client_address_of(c.given);
        EXPECT_EQ(a.ip.view(), c.ip) << c.given;
        EXPECT_EQ(a.network.view(), c.network) << c.given << " /" << c.prefix;
        // Deriving the network again from the normalised address must give the same text, or one
        // client would have two network keys.
        EXPECT_EQ(client_network(a.ip.view()), c.network) << c.given;
    }
    // The state outlives this test, so the last case's prefix must not stay behind.
    state().config.ipv6_prefix = IPV6_PREFIX_DEFAULT;
}

// Both argument orders are tried because the comparison has to be symmetric. Unlike
// client_address_of, it does not take an empty host for 0.0.0.0.
TEST(NamedHost, AgreesWithTheHostMaskMatchAndItsHash) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"Dial1.Example.COM", "dial1.example.com", true},
        {"dial1.example.com", "dial2.example.com", false},
        {"2001:DB8::5", "2001:db8:0:0::5", true},
        {"0::1", "::1", true},
        {"::ffff:10.1.2.3", "10.1.2.3", true},  // a mapped address is its IPv4 address
        {"10.1.2.3", "10.1.2.30", false},
        {"10.1.2.3", "10.1.2.3.example.com", false},
        {"Not-An-IP", "not-an-ip", true},
        {"10.1.2.x", "10.1.2.X", true},  // reads like an address, is none
        {"", "", true},
        {"", "0.0.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_named_host(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_named_host(c.b, c.a), c.same) << c.b << " / " << c.a;
        // Equal names must hash alike for an index to find them; different names may collide, so
        // nothing is asked of their hashes.
        if (c.same) {
            EXPECT_EQ(named_host_hash(c.a), named_host_hash(c.b)) << c.a << " / " << c.b;
        }
    }
}
