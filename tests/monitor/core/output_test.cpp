/*
 * Tests how text becomes lines of at most 509 characters plus a line feed, and which connections
 * those lines reach. Two tables call bounded_line and line_pieces directly; the other tests send
 * through the output functions and read the far end of a PeerConnection. Lines for the server go
 * to state().link.server, so a test that expects them there must set that pointer first. Reading
 * the far end takes what has arrived, so a later read shows just the newer lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/core/output.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

TEST(BoundedLine, Table) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The line feed is not part of the 509. A text of 509 characters and a line feed is 510 long,
    // so the cut removes that line feed and a new one takes its place: the result equals the
    // input.
    const Case cases[] = {
        {"hello", "hello\n"},
        {"hello\n", "hello\n"},  // no second line feed
        {"", "\n"},
        {std::string(600, 'a'), std::string(509, 'a') + "\n"},
        {std::string(509, 'b'), std::string(509, 'b') + "\n"},
        {std::string(508, 'c') + "\n", std::string(508, 'c') + "\n"},
        {std::string(509, 'd') + "\n", std::string(509, 'd') + "\n"},  // the cut takes the old line feed
    };
    for (const auto& c : cases) EXPECT_EQ(bounded_line(c.text), c.expected) << c.text.size();
}

TEST_F(MonitorTest, SendToCutsTo509CharactersAndOneLineFeed) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    send_to(*chat.conn, "{}", std::string(600, 'x'));
    send_to(*chat.conn, "already ended\n");
    EXPECT_EQ(chat.received(), std::string(509, 'x') + "\nalready ended\n");
}

TEST_F(MonitorTest, OperAudienceFollowsTheMask) {
    PeerConnection warned(KIND_CHAT, FLAG_OPER | FLAG_WARN);
    PeerConnection plain(KIND_CHAT, FLAG_OPER);
    PeerConnection stranger(KIND_CHAT, 0);           // matched no oper entry
    PeerConnection pending(KIND_PENDING, FLAG_OPER | FLAG_WARN);  // not yet a chat
    send_to_opers(nullptr, FLAG_WARN, "clones {}", 3);
    send_to_opers(nullptr, ALL_OPERS, "general");
    // The first argument is a connection to leave out: plain matches ALL_OPERS, as the line before
    // shows, yet does not get this one.
    send_to_opers(plain.conn, ALL_OPERS, "not to plain");
    EXPECT_EQ(warned.received(), "clones 3\ngeneral\nnot to plain\n");
    EXPECT_EQ(plain.received(), "general\n");
    EXPECT_EQ(stranger.received(), "");
    EXPECT_EQ(pending.received(), "");
}

TEST_F(MonitorTest, ServerOutputIsDroppedWithoutALink) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    send_to_server("PRIVMSG x :y");
    notice_to("joe", "hello");
    privmsg_to("joe", "hello");
    EXPECT_EQ(state().link.server, nullptr);
    EXPECT_EQ(chat.received(), "");
}

TEST_F(MonitorTest, NoticeAndPrivmsgFormatTheirLineAndKeepTheBound) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    notice_to("joe", "count {}", 5);
    privmsg_to("#chan", "text");
    notice_to("joe", "{}", std::string(600, 'n'));
    // The 12 characters of "NOTICE joe :" count towards the bound, so 509 - 12 = 497 of the 600
    // letters are left.
    const std::string expected = "NOTICE joe :count 5\nPRIVMSG #chan :text\n" +
                                 ("NOTICE joe :" + std::string(509 - 12, 'n')) + "\n";
    EXPECT_EQ(server.received(), expected);
}

TEST_F(MonitorTest, ReportGoesToTheChannelOnlyWhenOneIsConfigured) {
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    PeerConnection warned(KIND_CHAT, FLAG_OPER | FLAG_WARN);
    report_to_opers(FLAG_WARN, "no channel");
    EXPECT_EQ(server.received(), "");
    state().config.channel = "#reports";
    report_to_opers(FLAG_WARN, "with channel");
    EXPECT_EQ(server.received(), "PRIVMSG #reports :with channel\n");
    EXPECT_EQ(warned.received(), "no channel\nwith channel\n");
}

TEST(LinePieces, NothingIsLostAndWordsStayWhole) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::string word509(509, 'w');
    const std::string words = std::string(300, 'a') + " " + std::string(300, 'b');
    // The prefix counts towards each piece and is repeated on the next. A cut at a space keeps the
    // space, which is why the second "<a> " is followed by another blank. In the last case the
    // space at index 1 would leave a line of one character, so the word is cut instead: 2 + 507 =
    // 509, and 600 - 507 = 93 remain.
    const Case cases[] = {
        {"short", "<a> ", "hi", {"<a> hi"}},
        {"empty", "", "", {""}},
        {"exactly one line", "", word509, {word509}},
        {"one long word is cut where the line ends", "", word509 + "xy", {word509, "xy"}},
        {"the cut falls before a space", "<a> ", words,
         {"<a> " + std::string(300, 'a'), "<a>  " + std::string(300, 'b')}},
        {"a space early in the piece is not worth a short line", "", "x " + std::string(600, 'c'),
         {"x " + std::string(507, 'c'), std::string(93, 'c')}},
    };
    for (const auto& c : cases) EXPECT_EQ(line_pieces(c.prefix, c.text), c.pieces) << c.what;
}

TEST_F(MonitorTest, RelayedLinesLongerThanALineArriveInPieces) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_PRIVMSG);
    const std::string text = "[joe!~j@h] " + std::string(700, 'm');
    send_line_to_opers(nullptr, FLAG_PRIVMSG, text);
    // The text has 11 + 700 = 711 characters, so the pieces are 509 and 202 long, and the second
    // starts without the sender's mask.
    EXPECT_EQ(chat.received(), text.substr(0, 509) + "\n" + text.substr(509) + "\n");
}
