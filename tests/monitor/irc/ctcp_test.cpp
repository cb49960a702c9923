// Private messages and CTCP requests to the monitor, from raw lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/config/userlist.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;
using monitor_test::PeerConnection;
using strings = std::vector<std::string>;

namespace {

// The added entry makes an operator of anyone whose host ends in .opers.example.com. The tests
// rely on it: boss at x.opers.example.com is an operator, and joe is not.
class CtcpTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        add_oper_entry("*", "*.opers.example.com", "boss", "", "");
    }
};

}  // namespace

// The chat connection carries both flags needed for relaying, so its silence shows that nothing
// was relayed. The lines cover a channel, another nick, a dot command in a channel, a message
// without text, and a lower-case command, which is not handled even though it names the monitor.
TEST_F(CtcpTest, MessagesToOthersProduceNothing) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_PRIVMSG);
    feed({":joe!~j@h PRIVMSG #chan :\x01VERSION\x01", ":joe!~j@h PRIVMSG other :hello",
          ":joe!~j@h PRIVMSG #chan :.chat", ":joe!~j@h PRIVMSG mon", ":joe!~j@h privmsg mon :hello"});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(chat.received(), "");
}

// Both connections are operators and differ in FLAG_PRIVMSG alone, so that flag decides who sees
// the text.
TEST_F(CtcpTest, PlainTextIsRelayedToOpersWithM) {
    PeerConnection m(KIND_CHAT, FLAG_OPER | FLAG_PRIVMSG);
    PeerConnection plain(KIND_CHAT, FLAG_OPER);
    feed({":joe!~j@h.example.com PRIVMSG MON :hi there"});  // own nick without case
    EXPECT_EQ(m.received(), "[joe!~j@h.example.com] hi there\n");
    EXPECT_EQ(plain.received(), "");
    EXPECT_TRUE(sent().empty());
}

TEST_F(CtcpTest, DotCommandsNeedAnOper) {
    feed({":joe!~j@h.example.com PRIVMSG mon :.chat"});
    // sent() hands over the queued lines and empties the queue, so each check sees what was sent
    // since the previous one.
    EXPECT_EQ(sent(), strings{"NOTICE joe :You are not an operator"});
    // An oper's ".chat" reaches DCC, which offers a chat; other dot
    // commands are ignored.
    feed({":boss!b@x.opers.example.com PRIVMSG mon :.chat", ":boss!b@x.opers.example.com PRIVMSG mon :.other"});
    const strings out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "NOTICE boss :Chat requested");
    // The literal is split after \x01 because D and C are hexadecimal digits and would otherwise
    // be read as part of the escape. The comparison stops at the fixed start of the offer.
    EXPECT_TRUE(out[1].starts_with("PRIVMSG boss :\x01" "DCC CHAT chat ")) << out[1];
}

// Five requests give four replies, as TIME is ignored. A ping is echoed exactly as it came, lower
// case included, while the version reply is in upper case however it was asked for.
TEST_F(CtcpTest, PingAndVersionAreAnswered) {
    feed({":joe!~j@h PRIVMSG mon :\x01PING 1234567\x01", ":joe!~j@h PRIVMSG mon :\x01ping x\x01",
          ":joe!~j@h PRIVMSG mon :\x01VERSION\x01", ":joe!~j@h PRIVMSG mon :\x01version\x01",
          ":joe!~j@h PRIVMSG mon :\x01TIME\x01"});
    const std::string version = fmt::format("NOTICE joe :\x01VERSION {}({})\x01", NOCTUA_VERSION, NOCTUA_SERIAL);
    EXPECT_EQ(sent(), (strings{"NOTICE joe :\x01PING 1234567\x01", "NOTICE joe :\x01ping x\x01", version, version}));
}

// The operator check comes before the port check: joe offers the acceptable port 4000 and is still
// told that he is not an operator. For an operator, 1023 is refused and 1024 passes; 70000, text
// that is no number and a missing port count as invalid too.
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
        // A valid offer goes to DCC, which does not connect in this build.
        {oper + "\x01" "DCC CHAT chat 2130706433 1024\x01", {}},
    };
    for (const auto& c : cases) {
        parse_line(c.line);
        // Reading the queue also clears it, so a reply cannot leak into the next case.
        EXPECT_EQ(sent(), c.expected) << c.line;
    }
}
