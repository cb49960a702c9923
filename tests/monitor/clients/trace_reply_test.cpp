// TRACE lines into the client tables, the user@host splitting they rely
// on, and flagged I-lines into exemptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/clients/userhost_split.hpp"
#include "monitor/config/userlist.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;

namespace {

// Holds copies of the fields rather than views, so a collected list does not depend on the records
// staying alive. The defaulted comparison covers all five strings.
struct Client {
    std::string nick, user, host, ip, class_name;
    bool operator==(const Client&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print clients in failure
// messages, so it has to stay in the same namespace as Client.
void PrintTo(const Client& c, std::ostream* os) {
    *os << c.nick << "!" << c.user << "@" << c.host << " [" << c.ip << "] {" << c.class_name << "}";
}

/// Every client in the tables, in host_table walk order.
std::vector<Client> clients() {
    std::vector<Client> out;
    for (UserLink* head : table(HOST_TABLE).buckets)
        for (UserLink* n = head; n; n = n->next) {
            const UserEntry& e = *n->user;
            out.push_back({std::string(e.nick.view()), std::string(e.user.view()), std::string(e.host.view()),
                           std::string(e.ip.view()), std::string(e.class_name.view())});
        }
    return out;
}

class TraceTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        // Trace lines are only collected while this flag is set. It is raised after the base setup
        // so that nothing done there can overwrite it.
        state().link.trace_in_progress = true;
    }
};

}  // namespace

TEST_F(TraceTest, BothLayoutsAndNicksWithBrackets) {
    struct Case {
        std::string line;
        std::vector<Client> expected;
    };
    const Case cases[] = {
        {":irc.test 205 mon User users traced[~trc@127.0.0.16] (127.0.0.16) 0 0",
         {{"traced", "~trc", "127.0.0.16", "127.0.0.16", "users"}}},
        {":irc.test 205 mon User users trweb[~twb@dial7.example.com] (10.7.7.7) 0 0",
         {{"trweb", "~twb", "dial7.example.com", "10.7.7.7", "users"}}},
        {":srv 205 mon User clients joe [~joe@host.example.com] (10.1.2.3) 12",
         {{"joe", "~joe", "host.example.com", "10.1.2.3", "clients"}}},
        {":srv 205 mon User users a[b[~x@host.example.com] (10.0.0.1) 0", {{"a[b", "~x", "host.example.com", "10.0.0.1", "users"}}},
        {":srv 205 mon User users a[b[x@host.example.com] (10.0.0.1) 0", {{"a[b", "x", "host.example.com", "10.0.0.1", "users"}}},
        {":srv 205 mon User users [nick][~n@h.example.com] (10.0.0.2) 0",
         {{"[nick]", "~n", "h.example.com", "10.0.0.2", "users"}}},
        {":srv 205 mon User users noip[~n@h] () 0", {{"noip", "~n", "h", "0.0.0.0", "users"}}},
        // Ignored: no closing parenthesis, too few fields, layout 1 without the address.
        {":srv 205 mon User users bad[~b@h] (10.0.0.1 0", {}},
        {":srv 205 mon User users short[~s@h]", {}},
        {":srv 205 mon User users nick [~n@h]", {}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that an ignored line shows up as an empty list and not as the
        // previous case's client.
        init_user_tables();
        parse_line(c.line);
        EXPECT_EQ(clients(), c.expected) << c.line;
    }
}

TEST_F(TraceTest, OwnLineGivesTheOwnClassAndLateLinesAreIgnored) {
    // The 204 line for mon supplies the own class and is also stored as a client, hence two
    // clients. The 209 line ends the collection, so the 205 line parsed afterwards adds nothing.
    feed({":irc.test 204 mon Oper opers mon[~mon@127.0.0.1] (127.0.0.1) 0 96",
          ":irc.test 205 mon User users joe[~j@127.0.0.2] (127.0.0.2) 0 0", ":irc.test 209 mon Class users 1"});
    EXPECT_EQ(state().link.own_class, "opers");
    EXPECT_EQ(clients().size(), 2u);
    parse_line(":irc.test 205 mon User users late[~l@127.0.0.3] (127.0.0.3) 0 0");
    EXPECT_EQ(clients().size(), 2u);
    const UserEntry* joe = nullptr;
    for_each_with_host("127.0.0.2", [&](UserEntry& e) { joe = &e; });
    ASSERT_NE(joe, nullptr);
    EXPECT_EQ(joe->connect_time, 0);
}

// The split is at the first "@", so "(a@b@c)" gives host "b@c". Text after the closing bracket is
// returned untouched, leading space included. A failed result can still carry a user and host, so
// callers have to test ok rather than look for empty parts.
TEST(SplitUserhost, Table) {
    struct Case {
        std::string text;
        bool ok;
        std::string user, host, rest;
    };
    const Case cases[] = {
        {"[~joe@host] [1.2.3.4]", true, "~joe", "host", " [1.2.3.4]"},
        {"(joe@host) rest", true, "joe", "host", " rest"},
        {"joe@host", false, "joe", "host", ""},  // unbracketed fails, parts still set
        {"[joe@host", false, "", "", ""},        // no closer
        {"[joehost]", false, "", "", ""},        // no @
        {"(a@b@c)", true, "a", "b@c", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        const userhost_parts p = split_userhost(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        EXPECT_EQ(p.user, c.user) << c.text;
        EXPECT_EQ(p.host, c.host) << c.text;
        EXPECT_EQ(p.rest, c.rest) << c.text;
    }
}

// The token is shortened in place to the nick, and the record receives user and host. Round
// brackets differ from square ones: user and host are still found, but the token keeps its whole
// text. In "ab[c[d~x@host]" the tilde is not the first character of the user, so the split goes
// back to the bracket before "d".
TEST(SplitNickUserhost, Table) {
    struct Case {
        std::string token;
        std::string nick, user, host;
    };
    const Case cases[] = {
        {"joe[~j@h.example.com]", "joe", "~j", "h.example.com"},
        {"joe [~j@h.example.com]", "joe", "~j", "h.example.com"},
        {"joe [~j@h.example.com] more", "joe", "~j", "h.example.com"},
        {"joe[~j@h.example.com].", "joe", "~j", "h.example.com"},  // full stop after the bracket
        {"joe(~j@h.example.com)", "joe(~j@h.example.com)", "~j", "h.example.com"},
        {"a[b[~x@host]", "a[b", "~x", "host"},
        {"a[b[x@host]", "a[b", "x", "host"},
        {"ab[c[d~x@host]", "ab[c", "d~x", "host"},  // tilde inside the user: scan back to a "["
        {"plain", "plain", "", ""},
        {"nouser[]", "nouser", "", ""},
        {"x ", "x", "", ""},
    };
    for (const auto& c : cases) {
        std::string token = c.token;
        UserEntry record{};
        // A leftover address must not survive the split; starting with a non-empty value makes the
        // clearing visible.
        record.ip.assign("stale");
        split_nick_userhost(token, record);
        EXPECT_EQ(token, c.nick) << c.token;
        EXPECT_EQ(record.user.view(), c.user) << c.token;
        EXPECT_EQ(record.host.view(), c.host) << c.token;
        EXPECT_EQ(record.ip.view(), "") << c.token;
    }
}

// The characters before the mask are flags, and an exemption is added only when one of them grants
// it. "&$|^!>*@127.0.0.*" exempts *@127.0.0.*, while the same kind of field without "^" and ">"
// exempts nobody. A mask with an empty user or no host is not added even when flagged.
TEST_F(ParserTest, FlaggedIlinesBecomeExemptions) {
    struct Case {
        std::string field;
        std::string probe_user, probe_host;
        bool exempt;
    };
    const Case cases[] = {
        {"&$|^!>*@127.0.0.*", "anyone", "127.0.0.9", true},  // ^ and > flag it
        {"&$|!*@10.0.0.*", "anyone", "10.0.0.9", false},      // no exemption flags
        {"=~joe@spoof.example.com", "~joe", "spoof.example.com", true},
        {"_bob@b.example.com", "bob", "b.example.com", true},
        {"^@c.example.com", "x", "c.example.com", false},  // nothing left of the user
        {"^joe", "joe", "", false},
    };
    for (const auto& c : cases) {
        // Without this, an exemption from an earlier case could answer a later probe.
        clear_user_lists();
        parse_line(":irc.test 215 mon I * * " + c.field + " 0 users");
        EXPECT_EQ(is_exempt(c.probe_user, c.probe_host, 0) == 1, c.exempt) << c.field;
        EXPECT_EQ(is_exempt(c.probe_user, c.probe_host, 5) == 1, c.exempt) << c.field;
    }
}
