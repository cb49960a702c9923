// The monitor's nick against the real ircd-hybrid 8, the monitor run in the
// test process: KILLed by an oper (as a lost link would leave it), it comes
// back while a squatter holds its nick and the ten one-digit alternates,
// and takes its nick back once the squatter lets go.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "monitor/config/userlist.hpp"
#include "tests/monitor/hybrid8_fixture.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

class OwnNickEndToEnd : public monitor_test::LiveHybrid8Test {
protected:
    /// Runs the monitor until `c` has received a line satisfying `pred`.
    template <class P>
    std::optional<std::string> client_line(IrcClient& c, P pred, std::chrono::milliseconds limit) {
        const auto deadline = clock_type::now() + limit;
        while (clock_type::now() < deadline) {
            loop_once(20);
            if (auto l = c.wait_for(pred, 10ms)) return l;
        }
        return std::nullopt;
    }
    /// NICK lines the monitor sent, from the debug trace.
    static std::size_t nicks_sent(const std::string& trace) {
        std::size_t n = 0;
        for (std::size_t at = trace.find("<NICK "); at != std::string::npos; at = trace.find("<NICK ", at + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(OwnNickEndToEnd, SquattedNickAndAlternatesAreGotRoundAndTheNickIsTakenBack) {
    start_monitor();
    // boss may ask the monitor for a chat.
    std::ofstream("etc/userlist.cf") << "O:*@127.0.0.3:boss:nohash:K\n";
    reload_userlist();
    auto boss = client("boss", "boss", "127.0.0.3");
    boss->oper_up("monitor", "operpass");
    std::vector<std::unique_ptr<IrcClient>> alternates;
    for (int d = 0; d <= 9; ++d) alternates.push_back(client(fmt::format("mon{}", d), "sq", "127.0.0.9"));
    // A short wait before reconnecting keeps the test short; the nick
    // handling is the same at 30 seconds.
    state().link.reconnect_delay = 2;

    boss->send("KILL mon :link lost");
    ASSERT_TRUE(boss->wait_for_text("Received KILL message for mon!", 5s));
    // The squatter takes the nick before the monitor is back.
    std::unique_ptr<IrcClient> squatter;
    for (int i = 0; i < 20 && !squatter; ++i) {
        try {
            squatter = client("mon", "sq", "127.0.0.9");
        } catch (const std::exception&) {
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(squatter) << "the squatter could not take the nick";
    const std::size_t trace_before = trace().size();
    const auto lost = clock_type::now();

    // Back under an alternate the squatter does not hold, and the opers hear why.
    const auto told = chat_line("noctua is on IRC as ", 30s);
    ASSERT_TRUE(told) << trace().substr(trace_before);
    const std::string alternate = state().link.own_nick;
    EXPECT_TRUE(std::regex_match(alternate, std::regex("mon[0-9]{2,4}"))) << alternate;
    EXPECT_EQ(*told, "noctua is on IRC as " + alternate + ": mon is taken");
    ASSERT_TRUE(run_until([] { return state().link.opered; }, 10s));
    // It watches the nick through the server's MONITOR list.
    EXPECT_NE(trace().find("<MONITOR + mon\n", trace_before), std::string::npos);

    // The squatter lets go: the nick is taken back at once.
    squatter->send("QUIT :done");
    const auto freed = clock_type::now();
    ASSERT_TRUE(run_until([] { return state().link.own_nick == "mon"; }, 60s)) << trace().substr(trace_before);
    EXPECT_LT(clock_type::now() - freed, 60s);
    EXPECT_LT(clock_type::now() - lost, 60s);
    // Within the first minute after the reconnect: a handful of NICKs.
    const std::size_t nicks = nicks_sent(trace().substr(trace_before));
    EXPECT_LE(nicks, 20u);
    EXPECT_GE(nicks, 3u);  // mon, one digit, more digits, and mon again

    // An oper's ".chat" to the nick reaches the monitor, not a squatter.
    boss->send("PRIVMSG mon :.chat");
    const auto requested = client_line(
        *boss, [](const std::string& l) { return l.ends_with(" NOTICE boss :Chat requested"); }, 10s);
    ASSERT_TRUE(requested) << trace().substr(trace_before);
    EXPECT_TRUE(requested->starts_with(":mon!~mon@127.0.0.1 ")) << *requested;
    EXPECT_TRUE(client_line(
        *boss, [](const std::string& l) { return l.find("\x01" "DCC CHAT chat ") != std::string::npos; }, 10s));

    // Under its own nick again it still sees and reports: clones from one host.
    std::vector<std::unique_ptr<IrcClient>> clones;
    for (const char* nick : {"clone1", "clone2", "clone3"}) clones.push_back(client(nick, "cl", "127.0.1.5"));
    EXPECT_TRUE(channel_line("Possible clones from 127.0.1.5 detected: 3 connects in")) << trace().substr(trace_before);
}
