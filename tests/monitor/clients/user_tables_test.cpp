// Adding, removing, renaming, searching, clearing and measuring the client
// tables.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::client;
using monitor_test::ParserTest;
using monitor_test::PeerConnection;
using strings = std::vector<std::string>;

namespace {

/// The nicks of one bucket chain of a table, head first.
strings chain_nicks(table_id id, std::string_view key) {
    strings nicks;
    // The walk does not filter by key, so clients whose keys merely share the first four bytes are
    // listed too. Tests use this to see the real chain order.
    for (UserLink* n = table(id).buckets[table_hash(key)]; n; n = n->next) nicks.emplace_back(n->user->nick.view());
    return nicks;
}

// Written by the check lambdas, which capture nothing, and emptied before each test by SetUp.
std::vector<std::string> calls;

class UserTables : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        calls.clear();
    }
    /// Records, in chain order, of the host_table chain that holds `host`.
    static UserEntry* first_with_host(std::string_view host) {
        // The visit goes newest first and cannot be stopped here, so only the first record is
        // kept. The result is null when no client has exactly this host.
        UserEntry* found = nullptr;
        for_each_with_host(host, [&](UserEntry& e) {
            if (!found) found = &e;
        });
        return found;
    }
};

}  // namespace

TEST_F(UserTables, AddFillsTheRecordAndLinksItFourTimes) {
    set_time(1'700'000'000);
    // The false marks a live connect rather than a TRACE line, which is why the record takes the
    // clock's time and the gecos below.
    add_user(client("joe", "~joe", "dial1.pop.example.com", "10.1.2.3", "users", "Joe [the] Smith"), false);
    UserEntry* e = first_with_host("dial1.pop.example.com");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nick.view(), "joe");
    EXPECT_EQ(e->ip.view(), "10.1.2.3");
    EXPECT_EQ(e->ip_class.view(), "10.1.2");
    EXPECT_EQ(e->domain.view(), "example.com");
    EXPECT_EQ(e->class_name.view(), "users");
    EXPECT_EQ(e->gecos.view(), "Joe [the] Smith");
    EXPECT_EQ(e->connect_time, 1'700'000'000);
    EXPECT_EQ(e->clone_reported, 0);
    // One link for each table; the record lives as long as this count is above zero.
    EXPECT_EQ(e->link_count, 4);
    for (auto [id, key] : {std::pair{USER_TABLE, "~joe"}, {HOST_TABLE, "dial1.pop.example.com"},
                           {DOMAIN_TABLE, "example.com"}, {IP_TABLE, "10.1.2"}})
        EXPECT_EQ(chain_nicks(id, key), strings{"joe"}) << id;
}

// A TRACE line tells neither when the client connected nor its gecos, so even a gecos handed in
// with the client is dropped.
TEST_F(UserTables, ClientsFromTraceHaveNoConnectTimeNorGecos) {
    add_user(client("t", "~t", "host.example.com", "", "users", "ignored"), true);
    UserEntry* e = first_with_host("host.example.com");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->connect_time, 0);
    EXPECT_EQ(e->gecos.view(), "");
    // No address: 0.0.0.0, class-C key 0.0.0, domain from the host.
    EXPECT_EQ(e->ip.view(), "0.0.0.0");
    EXPECT_EQ(e->ip_class.view(), "0.0.0");
    EXPECT_EQ(e->domain.view(), "example.com");
}

TEST_F(UserTables, LongFieldsAreCutAndTheCutValueIsTheKey) {
    // The host is cut from 120 to 79 characters, the user from 14 to 12 and the nick from 31 to
    // 30.
    const std::string host(120, 'h');
    // Nicks are kept up to 30 characters, as hybrid 8 servers allow.
    add_user(client("averylongnickname_ofthirtyone_c", "averylonguser1", host, "1.2.3.4"), true);
    const std::string cut(79, 'h');
    UserEntry* e = first_with_host(cut);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nick.view(), "averylongnickname_ofthirtyone_");
    EXPECT_EQ(e->user.view(), "averylonguse");
    // An exit that carries the cut values has to reach the record in all four tables, which works
    // only if the keys were made from the cut text too.
    remove_user(client("averylongnickname_ofthirtyone_", "averylonguse", cut, "1.2.3.4"));
    EXPECT_EQ(user_tables().record_count, 0u);
}

TEST_F(UserTables, ConnectChecksRunInOrderOnlyForConnects) {
    auto& checks = user_tables().checks;
    // Each check logs its name and arguments, so one comparison covers both the order of the calls
    // and what they were given.
    checks.host_clones = [](std::string_view host) { calls.push_back("host " + std::string(host)); };
    checks.ip_clones = [](std::string_view c) { calls.push_back("ip " + std::string(c)); };
    checks.reconnect_clones = [](std::string_view host, std::string_view ip) {
        calls.push_back("reconnect " + std::string(host) + " " + std::string(ip));
    };
    add_user(client("t", "~t", "traced.example.com", "10.0.0.1"), true);
    EXPECT_TRUE(calls.empty());
    // Without an address the client counts as 0.0.0.0. The second check gets the class 0.0.0, the
    // third the full address.
    add_user(client("c", "~c", "conn.example.com"), false);
    EXPECT_EQ(calls, (strings{"host conn.example.com", "ip 0.0.0", "reconnect conn.example.com 0.0.0.0"}));
}

// dial1 and dial2 share the bucket of "dial", so the raw chain shows all three clients while
// for_each_with_host returns just the two whose whole host matches.
TEST_F(UserTables, SharedBucketsKeepNewestFirstAndCompareWholeKeys) {
    add_user(client("one", "~a", "dial1.example.com", "10.0.0.1"), true);
    add_user(client("two", "~b", "dial2.example.com", "10.0.0.2"), true);
    add_user(client("three", "~c", "dial1.example.com", "10.0.0.3"), true);
    EXPECT_EQ(chain_nicks(HOST_TABLE, "dial1.example.com"), (strings{"three", "two", "one"}));
    strings with_host;
    for_each_with_host("dial1.example.com", [&](UserEntry& e) { with_host.emplace_back(e.nick.view()); });
    EXPECT_EQ(with_host, (strings{"three", "one"}));
    // This client sits in the middle of its chains, so its neighbours have to be joined to each
    // other.
    remove_user(client("two", "~b", "dial2.example.com", "10.0.0.2"));
    EXPECT_EQ(chain_nicks(HOST_TABLE, "dial1.example.com"), (strings{"three", "one"}));
    EXPECT_EQ(chain_nicks(IP_TABLE, "10.0.0"), (strings{"three", "one"}));
    strings in_class;
    for_each_with_ip_class("10.0.0", [&](UserEntry& e) { in_class.emplace_back(e.nick.view()); });
    EXPECT_EQ(in_class, (strings{"three", "one"}));
}

TEST_F(UserTables, RecordsOutsideTheirNameDomainAreKeptApartWhileTheyLive) {
    // Only a name that begins like an address, or an address text with a
    // character no address has, is kept apart; plain addresses and names
    // are not, however they begin.
    add_user(client("num", "~n", "10.1.2.dyn.example.com", "10.1.2.3"), true);
    add_user(client("oddip", "~o", "plain.example.com", "gateway.example.net"), true);
    add_user(client("addr", "~a", "10.1.2.4", "10.1.2.4"), true);
    add_user(client("digits", "~d", "10-1-2-5.example.com", "10.1.2.5"), true);
    add_user(client("short", "~s", "10.1.example.com", "2001:DB8::5"), true);
    add_user(client("v6", "~v", "2001:db8::6", "2001:db8::6"), true);
    strings apart;
    for (const UserEntry* e : user_tables().outside_domain) apart.emplace_back(e->nick.view());
    // The order of this collection is no part of what is tested, so the nicks are sorted before
    // comparing.
    std::sort(apart.begin(), apart.end());
    EXPECT_EQ(apart, (strings{"num", "oddip"}));
    // A record that goes must leave this collection as well, or a pointer to freed memory would
    // stay in it. Resetting the tables, tried further down, has to empty it too.
    remove_user(client("num", "~n", "10.1.2.dyn.example.com", "10.1.2.3"));
    remove_user(client("oddip", "~o", "plain.example.com", "gateway.example.net"));
    EXPECT_TRUE(user_tables().outside_domain.empty());
    add_user(client("num", "~n", "10.1.2.dyn.example.com", "10.1.2.3"), true);
    init_user_tables();
    EXPECT_TRUE(user_tables().outside_domain.empty());
}

// A nick change may go unnoticed, so an exit whose nick is not found still takes a client with the
// same user and host. That counts as success: the operator sees no error.
TEST_F(UserTables, RemovalFallsBackToUserAndHostWhenTheNickChangedUnseen) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    add_user(client("before", "~u", "h.example.com", "10.1.1.1"), true);
    remove_user(client("after", "~u", "h.example.com", "10.1.1.1"));
    EXPECT_EQ(user_tables().record_count, 0u);
    EXPECT_EQ(oper.received(), "");
}

TEST_F(UserTables, RemovalPrefersTheExactNickAndTakesTheNewestOtherwise) {
    add_user(client("a", "~u", "h.example.com", "10.1.1.1"), true);
    add_user(client("b", "~u", "h.example.com", "10.1.1.1"), true);
    add_user(client("c", "~u", "h.example.com", "10.1.1.1"), true);
    // The chain is c, b, a, so the exact nick is found at the tail although two newer clients
    // match on user and host.
    remove_user(client("a", "~u", "h.example.com", "10.1.1.1"));
    EXPECT_EQ(chain_nicks(USER_TABLE, "~u"), (strings{"c", "b"}));
    // No client is called zz, so the newest match, c, goes. The domain chain shows that the same
    // record was taken there as in the user table.
    remove_user(client("zz", "~u", "h.example.com", "10.1.1.1"));
    EXPECT_EQ(chain_nicks(DOMAIN_TABLE, "example.com"), strings{"b"});
}

TEST_F(UserTables, RemovingTheHeadAndThenTheNewHeadLeavesEveryChainWhole) {
    // Four clients sharing every bucket: each table holds one chain of four.
    for (const char* nick : {"a", "b", "c", "d"})
        add_user(client(nick, "~u", std::string("dial") + nick + ".example.com", "10.1.1.1"), true);
    remove_user(client("d", "~u", "diald.example.com", "10.1.1.1"));  // the head
    remove_user(client("c", "~u", "dialc.example.com", "10.1.1.1"));  // the new head
    // Any of the four hosts would lead to this host chain, as all of them start with "dial".
    for (const auto& [id, key] : {std::pair{USER_TABLE, std::string("~u")}, {HOST_TABLE, "diala.example.com"},
                                  {DOMAIN_TABLE, "example.com"}, {IP_TABLE, "10.1.1"}}) {
        EXPECT_EQ(chain_nicks(id, key), (strings{"b", "a"})) << id;
        // Walked backwards the chain is the same.
        const UserLink* head = table(id).buckets[table_hash(key)];
        ASSERT_NE(head, nullptr);
        // When a head goes, its successor's back link has to be cleared; otherwise removing that
        // successor next would write through a freed node.
        EXPECT_EQ(head->prev, nullptr) << id;
        ASSERT_NE(head->next, nullptr);
        EXPECT_EQ(head->next->prev, head) << id;
        EXPECT_EQ(head->next->next, nullptr) << id;
        EXPECT_EQ(table(id).node_count, 2u) << id;
    }
    // Now the head of a pair goes and then a lone node, which must leave the buckets and the
    // counts at zero.
    remove_user(client("b", "~u", "dialb.example.com", "10.1.1.1"));
    remove_user(client("a", "~u", "diala.example.com", "10.1.1.1"));
    EXPECT_EQ(user_tables().record_count, 0u);
    for (table_id id : {USER_TABLE, HOST_TABLE, DOMAIN_TABLE, IP_TABLE}) EXPECT_EQ(table(id).node_count, 0u);
}

TEST_F(UserTables, HostsOneBanNamesStayApartForEveryOtherUse) {
    // The host index groups these (a ban on either covers both); clone
    // counts, removals and the record of a host keep them apart.
    add_user(client("b", "~u", "H.Example.COM", "10.1.1.2"), true);
    add_user(client("a", "~u", "h.example.com", "10.1.1.1"), true);
    add_user(client("c", "~u", "::ffff:10.1.1.3", "10.1.1.3"), true);
    add_user(client("d", "~u", "10.1.1.3", "10.1.1.3"), true);
    strings seen;
    for_each_with_host("h.example.com", [&](UserEntry& e) { seen.emplace_back(e.nick.view()); });
    for_each_with_host("10.1.1.3", [&](UserEntry& e) { seen.emplace_back(e.nick.view()); });
    EXPECT_EQ(seen, (strings{"a", "d"}));
    // An exit whose nick is unknown takes the client of its exact host,
    // though a newer one's host differs only in case.
    remove_user(client("zz", "~u", "H.Example.COM", "10.1.1.2"));
    EXPECT_EQ(chain_nicks(USER_TABLE, "~u"), (strings{"d", "c", "a"}));
}

// Each table is searched on its own and reports its own failure, in this fixed order. The iptable
// line adds the class, since that is the key it was searched by. The connection without the
// operator flag gets nothing.
TEST_F(UserTables, UnknownClientGivesOneErrorPerTable) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    PeerConnection other(KIND_CHAT, FLAG_WARN);
    remove_user(client("ghost", "~g", "nowhere.example.com", "10.9.9.9"));
    EXPECT_EQ(oper.received(),
              "*** Error removing ghost!~g@nowhere.example.com from host table!\n"
              "*** Error removing ghost!~g@nowhere.example.com from domain table!\n"
              "*** Error removing ghost!~g@nowhere.example.com from user table!\n"
              "*** Error removing ghost!~g@nowhere.example.com [10.9.9] from iptable!\n");
    EXPECT_EQ(other.received(), "");
}

TEST_F(UserTables, RecordLivesUntilItsLastNodeGoes) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    add_user(client("joe", "~j", "h.example.com", "10.1.2.3"), true);
    // The exit names an address in another bucket: three tables let go.
    remove_user(client("joe", "~j", "h.example.com", "192.168.7.7"));
    EXPECT_EQ(oper.received(), "*** Error removing joe!~j@h.example.com [192.168.7] from iptable!\n");
    ASSERT_EQ(user_tables().record_count, 1u);
    EXPECT_EQ(chain_nicks(IP_TABLE, "10.1.2"), strings{"joe"});
    EXPECT_EQ(table(HOST_TABLE).node_count, 0u);
    // A nick of std::nullopt matches any nick. The call returns the number of links removed, and
    // taking the last one frees the record.
    EXPECT_EQ(remove_from_table(IP_TABLE, "10.1.2", "h.example.com", "~j", std::nullopt), 1);
    EXPECT_EQ(user_tables().record_count, 0u);
    EXPECT_EQ(table(IP_TABLE).node_count, 0u);
}

TEST_F(UserTables, RemovalMatchesOnTheFieldsWithinTheKeysBucket) {
    // 10.1.2 and 10.1.3 share their first four bytes and so their bucket; a
    // chain walk there finds the client by its host, user and nick.
    add_user(client("joe", "~j", "h.example.com", "10.1.2.3"), true);
    remove_user(client("joe", "~j", "h.example.com", "10.1.3.3"));
    EXPECT_EQ(user_tables().record_count, 0u);
}

TEST_F(UserTables, RemoveFromTableWithoutHostWalksTheChain) {
    add_user(client("a", "~x", "one.example.com", "10.0.0.1"), true);
    add_user(client("b", "~x", "two.example.com", "10.0.0.2"), true);
    // A field given as std::nullopt is not compared, so user and nick alone pick the client here.
    EXPECT_EQ(remove_from_table(USER_TABLE, "~x", std::nullopt, "~x", "a"), 1);
    EXPECT_EQ(chain_nicks(USER_TABLE, "~x"), strings{"b"});
    // Client a has already left this table, so nothing matches and the result is 0.
    EXPECT_EQ(remove_from_table(USER_TABLE, "~x", std::nullopt, std::nullopt, "a"), 0);
    // With no field to compare, the first node of the chain is taken, and no more than that one.
    EXPECT_EQ(remove_from_table(USER_TABLE, "~x", std::nullopt, std::nullopt, std::nullopt), 1);
    EXPECT_EQ(table(USER_TABLE).node_count, 0u);
    EXPECT_EQ(user_tables().record_count, 2u);  // still in the other tables
}

TEST_F(UserTables, RenameChangesOnlyTheMatchingClient) {
    add_user(client("old", "~u", "h.example.com", "10.0.0.1"), true);
    add_user(client("other", "~u", "h.example.com", "10.0.0.1"), true);
    // User, host and nick must all match. The two calls after this one each miss on one field and
    // change nothing.
    rename_user("~u", "h.example.com", "old", "new");
    rename_user("~u", "h.example.com", "missing", "x");
    rename_user("~v", "h.example.com", "other", "x");
    // The renamed client keeps its place behind the newer one, because the record is changed where
    // it stands and not linked anew.
    EXPECT_EQ(chain_nicks(USER_TABLE, "~u"), (strings{"other", "new"}));
    rename_user("~u", "h.example.com", "new", "averylongnewnick_beyond_thirty_chars");
    // The four links share one record, so the host table shows the new nick as well, cut to 30
    // characters.
    EXPECT_EQ(chain_nicks(HOST_TABLE, "h.example.com"), (strings{"other", "averylongnewnick_beyond_thirty"}));
}

TEST_F(UserTables, NicksAreOneNickAsTheServerComparesThem) {
    // The older servers fold []\^ into {}|~ as they fold letters; hybrid 8
    // compares nicks in ASCII, so there "op[" and "op{" are two clients.
    struct Case {
        server_kind kind;
        std::string lookup;
        std::string found;  // empty: no client
    };
    const Case cases[] = {
        {{true, 7}, "OP{X|", "Op[x\\"},
        {{true, 6}, "op{x|", "Op[x\\"},
        {{false, 0}, "op{x|", "Op[x\\"},
        {{true, 7}, "op[x\\", "Op[x\\"},
        {{true, 8}, "op{x|", ""},
        {{true, 8}, "OP[X\\", "Op[x\\"},
    };
    for (const Case& c : cases) {
        // The kind of server decides how nicks compare, so it is set before the client is added;
        // adding and lookup then follow the same rule.
        state().server = c.kind;
        init_user_tables();
        add_user(client("Op[x\\", "~o", "ops.example.org", "10.0.0.7"), true);
        const UserEntry* e = find_user_by_nick(c.lookup);
        // A failed lookup gives null, which becomes an empty string to compare with the empty
        // expectation.
        EXPECT_EQ(e ? std::string(e->nick.view()) : std::string(), c.found)
            << c.lookup << " on version " << c.kind.version;
    }
    // On an older server a client taking the other writing of a nick takes
    // the nick: a record left with it is dropped.
    state().server = {true, 7};
    init_user_tables();
    add_user(client("Op[x", "~o", "ops.example.org", "10.0.0.7"), true);
    // User, host and address all differ from the first client, so the folded nick alone is what
    // makes the older record go.
    add_user(client("op{x", "~n", "new.example.org", "10.0.0.8"), false);
    EXPECT_EQ(chain_nicks(USER_TABLE, "~o"), strings{});
    EXPECT_EQ(std::string(find_user_by_nick("OP[X")->user.view()), "~n");
}

TEST_F(UserTables, FindByMaskWalksDomaintableInBucketOrder) {
    add_user(client("alpha", "~a", "a.zzz.net", "10.0.0.1"), true);  // domain zzz.net
    add_user(client("beta", "~b", "b.aaa.net", "10.0.0.2"), true);   // domain aaa.net
    add_user(client("gamma", "~c", "c.aaa.net", "10.0.0.3"), true);
    // The expectations below rest on this order of buckets: "aaa." hashes to 1566 and "zzz." to
    // 1843.
    ASSERT_LT(table_hash("aaa."), table_hash("zzz."));
    EXPECT_EQ(find_user_by_mask(std::nullopt, true), nullptr);
    // The flag chooses what the mask is held against: true the nick, false the host. All three
    // hosts match here, and gamma is met first because it heads the lower bucket.
    EXPECT_EQ(find_user_by_mask("*.net", false)->nick.view(), "gamma");  // lower bucket, newest first
    // Nicks match whatever their case.
    EXPECT_EQ(find_user_by_mask("ALPHA", true)->nick.view(), "alpha");
    EXPECT_EQ(find_user_by_mask("b.*", false)->nick.view(), "beta");
    EXPECT_EQ(find_user_by_mask("nobody", true), nullptr);
}

TEST_F(UserTables, ClearEmptiesAndRequestsATrace) {
    add_user(client("a", "~a", "a.example.com", "10.0.0.1"), true);
    add_user(client("b", "~b", "b.example.com"), false);
    // Clearing does more than init_user_tables: it also asks the server for a TRACE, from which
    // the tables can be filled again.
    clear_user_tables();
    EXPECT_EQ(user_tables().record_count, 0u);
    for (table_id id : {USER_TABLE, HOST_TABLE, DOMAIN_TABLE, IP_TABLE}) EXPECT_EQ(table(id).node_count, 0u);
    EXPECT_EQ(first_with_host("a.example.com"), nullptr);
    EXPECT_TRUE(state().link.trace_in_progress);
    EXPECT_EQ(sent(), strings{"TRACE"});
}

TEST_F(UserTables, MemoryReport) {
    // Each line gives bytes and then entries. Both are zero while the tables are empty.
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_ADMIN);
    report_memory(*chat.conn);
    EXPECT_EQ(chat.received(),
              "Total host_table memory 0/0 entries\nTotal usertable memory 0/0 entries\n"
              "Total domaintable memory 0/0 entries\nTotal iptable memory 0/0 entries\n"
              "Total user entry memory 0/0 entries\nTotal memory in use 0\n");
    add_user(client("a", "~a", "a.example.com", "10.0.0.1"), true);
    add_user(client("b", "~b", "b.example.com", "10.0.0.2"), true);
    // Taking one client out of the iptable alone makes the counts differ: 2 + 2 + 2 + 1 = 7 links,
    // but still two records, because the other three tables hold on to that client.
    remove_from_table(IP_TABLE, "10.0.0", "a.example.com", "~a", "a");
    report_memory(*chat.conn);
    // The expected bytes come from sizeof, so the test holds whatever the platform's pointer size
    // and padding.
    const unsigned long n = sizeof(UserLink), r = sizeof(UserEntry);
    EXPECT_EQ(chat.received(), fmt::format("Total host_table memory {}/2 entries\nTotal usertable memory {}/2 entries\n"
                                           "Total domaintable memory {}/2 entries\nTotal iptable memory {}/1 entries\n"
                                           "Total user entry memory {}/2 entries\nTotal memory in use {}\n",
                                           2 * n, 2 * n, 2 * n, n, 2 * r, 7 * n + 2 * r));
}
