// Output queues against the real ircd-hybrid 8, the monitor run in the test
// process: an oper's DCC chat stops reading while a client has the server
// report ten thousand STATS requests to the monitor.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "monitor/config/userlist.hpp"
#include "tests/monitor/hybrid8_fixture.hpp"
#include "tests/support/dcc_peer.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int produced = 10000;
const std::string report = "[STATS u requested by spam (~sp@127.0.0.1)]";

class OutputQueueEndToEnd : public monitor_test::LiveHybrid8Test {
protected:
    /// Lines containing `text` the fixture's chat has received so far.
    int chat_count(const std::string& text) {
        chat_seen_ += chat_->received();
        int n = 0;
        for (std::size_t at = chat_seen_.find(text); at != std::string::npos; at = chat_seen_.find(text, at + 1)) ++n;
        return n;
    }
    /// The monitor's record of boss's chat, once there is one.
    static connection* boss_chat() {
        for (auto& c : state().connections.live)
            if (c->kind == KIND_CHAT && c->registration_name == "boss") return c.get();
        return nullptr;
    }
};

}  // namespace

TEST_F(OutputQueueEndToEnd, ChatThatStopsReadingGetsWholeLinesAndOneDropNoteWhileTheRestIsServed) {
    start_monitor();
    std::ofstream("etc/userlist.cf") << "O:*@127.0.0.3:boss:nohash:K\n";
    std::ofstream("etc/boss.pref") << (FLAG_SPY | FLAG_PREF_MARKER) << "\n";
    reload_userlist();
    auto boss = client("boss", "boss", "127.0.0.3");
    boss->oper_up("monitor", "operpass");  // the server vouches for him

    // boss asks for a chat, takes the offer, and then does not read.
    boss->send("PRIVMSG mon :.chat");
    std::optional<std::string> offer;
    run_until([&] { return (offer = boss->wait_for_text("\x01" "DCC CHAT chat ", 10ms)).has_value(); }, 10s);
    ASSERT_TRUE(offer) << trace();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*offer, m, std::regex("DCC CHAT chat \\d+ (\\d+)\x01")));
    DccPeer slow = DccPeer::connect_to(std::stoi(m[1]), "127.0.0.3", 4096);
    ASSERT_TRUE(run_until([] { return boss_chat() != nullptr; }, 10s));
    ASSERT_NE(boss_chat()->flags & FLAG_SPY, 0u);
    // Loopback lets the kernel hold megabytes for a reader that has
    // stopped; a small send buffer on the monitor's end stands for a far
    // oper's slow link, so that ten thousand lines meet the queue's bound.
    const int small = 8192;
    ASSERT_EQ(setsockopt(boss_chat()->fd.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    // A client the server lets flood asks for STATS u again and again; the
    // monitor reports each request to its spy chats.
    auto spam = client("spam", "sp", "127.0.0.1", "monitorpass");
    int sent = 0;
    std::size_t most_queued = 0;
    const auto deadline = clock_type::now() + 120s;
    while (chat_count(report) < produced && clock_type::now() < deadline) {
        if (sent < produced && sent - chat_count(report) < 200) {
            for (int i = 0; i < 100; ++i, ++sent) spam->send("STATS u");
        }
        loop_once(1);
        spam->wait_for([](const std::string&) { return false; }, 0ms);  // its replies
        if (connection* c = boss_chat()) most_queued = std::max(most_queued, c->output.bytes);
    }
    // The chat that reads got every report, the one that does not holds
    // at most its bound.
    ASSERT_EQ(chat_count(report), produced) << sent << " sent";
    ASSERT_NE(boss_chat(), nullptr);
    EXPECT_LE(most_queued, CHAT_QUEUE_LIMIT);
    EXPECT_GT(boss_chat()->output.dropped, 0);

    // The server is still served: the monitor answers on IRC.
    boss->send("PRIVMSG mon :\x01" "PING 12345\x01");
    std::optional<std::string> pong;
    run_until([&] { return (pong = boss->wait_for_text("PING 12345", 10ms)).has_value(); }, 10s);
    ASSERT_TRUE(pong);
    EXPECT_TRUE(pong->starts_with(":mon!~mon@127.0.0.1 NOTICE boss :")) << *pong;

    // boss reads again: whole lines, then one note of what was dropped.
    std::vector<std::string> got;
    const std::regex note("\\*\\*\\* (\\d+) lines dropped: your connection is too slow");
    for (const auto until = clock_type::now() + 30s; clock_type::now() < until;) {
        loop_once(1);
        for (auto& l : slow.lines_within(5ms)) got.push_back(l);
        if (!got.empty() && std::regex_match(got.back(), note) && boss_chat()->output.lines.empty()) break;
    }
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(std::regex_match(got.back(), m, note)) << got.back();
    const int dropped = std::stoi(m[1]);
    // After the greeting, nothing but whole reports and the one note.
    const auto first = std::find(got.begin(), got.end(), report);
    ASSERT_NE(first, got.end());
    EXPECT_LE(first - got.begin(), 3) << got.front();
    int reports = 0;
    for (auto it = first; it + 1 != got.end(); ++it) {
        EXPECT_EQ(*it, report) << "line " << (it - got.begin());
        reports += *it == report;
    }
    EXPECT_LT(reports, produced);
    // Every report reached boss or is counted as dropped (with the few
    // other lines of the chat).
    EXPECT_GE(reports + dropped, produced);
    EXPECT_LE(reports + dropped, produced + 20);
    EXPECT_TRUE(state().link.opered);
}
