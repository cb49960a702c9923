// Private messages and CTCP requests to the monitor, from raw lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/config/userlist.hpp"
#include "monitor/core/state.hpp"
#include "monitor/dcc/oper_check.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;
using monitor_test::PeerConnection;
using strings = std::vector<std::string>;

namespace {

class CtcpTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        init_oper_checks();
        state().link.own_host = "127.0.0.1";  // what an offer to an oper of unknown address names
        add_oper_entry("*", "*.opers.example.com", "boss", "", "");
    }
};

}  // namespace

// The chat has FLAG_PRIVMSG, so a relayed message would show up in it. Besides foreign targets,
// the input covers a message without text and a lower-case command, which the parser does not take
// for PRIVMSG.
TEST_F(CtcpTest, MessagesToOthersProduceNothing) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_PRIVMSG);
    feed({":joe!~j@h PRIVMSG #chan :\x01VERSION\x01", ":joe!~j@h PRIVMSG other :hello",
          ":joe!~j@h PRIVMSG #chan :.chat", ":joe!~j@h PRIVMSG mon", ":joe!~j@h privmsg mon :hello"});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(chat.received(), "");
}

// The two chats differ only in FLAG_PRIVMSG, which shows that this flag alone selects who gets the
// relay.
TEST_F(CtcpTest, PlainTextIsRelayedToOpersWithM) {
    PeerConnection m(KIND_CHAT, FLAG_OPER | FLAG_PRIVMSG);
    PeerConnection plain(KIND_CHAT, FLAG_OPER);
    feed({":joe!~j@h.example.com PRIVMSG MON :hi there"});  // own nick without case
    EXPECT_EQ(m.received(), "[joe!~j@h.example.com] hi there\n");
    EXPECT_EQ(plain.received(), "");
    EXPECT_TRUE(sent().empty());
}

TEST_F(CtcpTest, ChatIsOfferedOnlyWhenTheServerSaysOperOrTheUserlistHasAPassword) {
    feed({":joe!~j@h.example.com PRIVMSG mon :.chat"});
    EXPECT_EQ(sent(), strings{"NOTICE joe :You are not an operator"});  // no mask matches: not even asked
    ASSERT_TRUE(add_oper_entry("~pw", "*.pw.example.com", "pw", "$5$x$y", ""));
    user_tables().checks = {};
    // The table entry gives boss a known address, without which an operator who has no userlist
    // password gets no offer.
    add_user(monitor_test::client("boss", "b", "x.opers.example.com", "127.0.0.9"), true);
    const std::string whois_user = ":irc.test 311 mon boss b x.opers.example.com * :Boss";
    const std::string is_oper = ":irc.test 313 mon boss :is an IRC Operator";
    const std::string end = ":irc.test 318 mon boss :End of /WHOIS list.";
    struct Case {
        const char* what;
        std::string asker;
        std::vector<std::string> answer;
        bool offered;
    };
    // Each answer ends with 318, the point where the check is decided. A 313 counts only if the
    // 311 before it shows the asker's own user and host: with user "other" instead of "b" the
    // request is refused. The userlist password makes up for a missing 313.
    const Case cases[] = {
        {"an O-line mask alone", "boss!b@x.opers.example.com", {whois_user, end}, false},
        {"an operator", "boss!b@x.opers.example.com", {whois_user, is_oper, end}, true},
        {"313 for a nick now used by another user", "boss!b@x.opers.example.com",
         {":irc.test 311 mon boss other x.opers.example.com * :Boss", is_oper, end}, false},
        {"the nick left", "boss!b@x.opers.example.com", {":irc.test 401 mon boss :No such nick/channel", end}, false},
        {"a userlist password, no operator", "pwuser!~pw@y.pw.example.com",
         {":irc.test 311 mon pwuser ~pw y.pw.example.com * :P", ":irc.test 318 mon pwuser :End"}, true},
    };
    for (const auto& c : cases) {
        const std::string nick = c.asker.substr(0, c.asker.find('!'));
        feed({":" + c.asker + " PRIVMSG mon :.chat"});
        EXPECT_EQ(sent(), strings{"WHOIS " + nick}) << c.what;
        for (const auto& line : c.answer) parse_line(line);
        const strings out = sent();
        if (c.offered) {
            ASSERT_EQ(out.size(), 2u) << c.what << ": " << testing::PrintToString(out);
            EXPECT_EQ(out[0], "NOTICE " + nick + " :Chat requested") << c.what;
            // The literal is split after \x01 because D and C are hex digits and would otherwise
            // be read as part of the escape. Only the start is compared, as the address and port
            // follow.
            EXPECT_TRUE(out[1].starts_with("PRIVMSG " + nick + " :\x01" "DCC CHAT chat ")) << out[1];
            // The offer just made is the newest live connection; closing it keeps it out of the
            // next round.
            close_connection(*state().connections.live.back());
        } else {
            EXPECT_EQ(out, strings{"NOTICE " + nick + " :You are not an operator"}) << c.what;
        }
        // No check may outlive its 318, whether it was granted or refused, since several cases
        // reuse the nick boss.
        EXPECT_TRUE(state().oper_checks.empty()) << c.what;
    }
    // Other dot commands are ignored; an answer nobody waits for does nothing.
    feed({":boss!b@x.opers.example.com PRIVMSG mon :.other", is_oper, end});
    EXPECT_EQ(sent(), strings{});
}

// Here boss is confirmed by 313 but was never added to the user tables, unlike in the offer test
// above.
TEST_F(CtcpTest, OperatorWithoutAKnownAddressOrPasswordIsToldToOfferHimself) {
    feed({":boss!b@x.opers.example.com PRIVMSG mon :.chat", ":irc.test 311 mon boss b x.opers.example.com * :B",
          ":irc.test 313 mon boss :is an IRC Operator", ":irc.test 318 mon boss :End of /WHOIS list."});
    EXPECT_EQ(sent(), (strings{"WHOIS boss", "NOTICE boss :Offer a chat from your client instead: /dcc chat mon"}));
}

// PING comes back with its own spelling and argument, while VERSION is answered in upper case
// however it was asked. TIME gets no reply, so five requests give four notices.
TEST_F(CtcpTest, PingAndVersionAreAnswered) {
    feed({":joe!~j@h PRIVMSG mon :\x01PING 1234567\x01", ":joe!~j@h PRIVMSG mon :\x01ping x\x01",
          ":joe!~j@h PRIVMSG mon :\x01VERSION\x01", ":joe!~j@h PRIVMSG mon :\x01version\x01",
          ":joe!~j@h PRIVMSG mon :\x01TIME\x01"});
    const std::string version = fmt::format("NOTICE joe :\x01VERSION {}({})\x01", NOCTUA_VERSION, NOCTUA_SERIAL);
    EXPECT_EQ(sent(), (strings{"NOTICE joe :\x01PING 1234567\x01", "NOTICE joe :\x01ping x\x01", version, version}));
}

TEST_F(CtcpTest, DccChatOffersAreChecked) {
    struct Case {
        std::string line;
        strings expected;
    };
    const std::string invalid = "NOTICE boss :Invalid port specified for DCC CHAT.  Not funny.";
    const std::string oper = ":boss!b@x.opers.example.com PRIVMSG mon :";
    const Case cases[] = {
        {":joe!~j@h PRIVMSG mon :\x01" "DCC CHAT chat 2130706433 4000\x01", {"NOTICE joe :You are not an operator"}},
        {oper + "\x01" "DCC CHAT chat 2130706433 80\x01", {invalid}},
        {oper + "\x01" "DCC CHAT chat 2130706433 1023\x01", {invalid}},
        {oper + "\x01" "DCC CHAT chat 2130706433 70000\x01", {invalid}},
        {oper + "\x01" "DCC CHAT chat 2130706433 port\x01", {invalid}},
        {oper + "\x01" "DCC\x01", {}},  // not a chat offer
        {oper + "\x01" "dcc chat\x01", {invalid}},  // no space before a port
        // A valid offer is checked with the server first.
        {oper + "\x01" "DCC CHAT chat 2130706433 1024\x01", {"WHOIS boss"}},
    };
    for (const auto& c : cases) {
        parse_line(c.line);
        EXPECT_EQ(sent(), c.expected) << c.line;
    }
}
