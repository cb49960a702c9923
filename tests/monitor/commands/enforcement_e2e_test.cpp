// The enforcement commands against the real ircd-hybrid 8: what the
// server does with the lines the monitor sends for each command, and what
// it does not get when a ban is refused. The server's operator block
// covers 127.0.0.*, so the clients acted on come from 127.0.1.* and
// 127.0.2.*.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "monitor/clients/user_tables.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/hybrid8_fixture.hpp"

using namespace testing_support;
using namespace std::chrono_literals;
using monitor_test::Chat;
using lines = std::vector<std::string>;

namespace {

class EnforcementEndToEnd : public monitor_test::LiveHybrid8Test {
protected:
    // The base class has to bring up the server side first and the monitor has to be started
    // before alice's chat is made. Her flags hold FLAG_KLINE and FLAG_REGISTERED, without
    // FLAG_OPER.
    void SetUp() override {
        LiveHybrid8Test::SetUp();
        start_monitor();
        alice_ = std::make_unique<Chat>("alicenick", FLAG_REGISTERED | FLAG_KLINE, "~al", "127.0.0.2", "alice");
    }
    // Alice's chat goes before the base class takes down what it rests on.
    void TearDown() override {
        alice_.reset();
        LiveHybrid8Test::TearDown();
    }

    /// Types a command into alice's chat and returns her replies after a
    /// few turns of the loop.
    lines type(const std::string& line) {
        alice_->type(line);
        run_until([] { return false; }, 300ms);
        return alice_->lines();
    }
    /// Types a command into alice's chat and runs the monitor until a line
    /// she receives holds `answer`; returns every line she received.
    lines answered(const std::string& line, const std::string& answer) {
        alice_->type(line);
        lines got;
        run_until(
            [&] {
                for (auto& l : alice_->lines()) got.push_back(l);
                return std::any_of(got.begin(), got.end(),
                                   [&](const std::string& l) { return l.find(answer) != std::string::npos; });
            },
            10s);
        return got;
    }
    /// Runs the monitor until its trace holds `text`.
    bool traced(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return run_until([&] { return trace().find(text) != std::string::npos; }, limit);
    }
    /// Runs the monitor until its tables hold the client `nick`.
    bool known(const std::string& nick) {
        return run_until([&] { return find_user_by_nick(nick) != nullptr; }, 10s);
    }
    /// True once the server has closed `c`'s link (while the monitor runs).
    bool disconnected(IrcClient& c) {
        bool gone = false;
        run_until(
            [&] {
                gone = gone || c.wait_for_text("ERROR :Closing Link", 20ms).has_value();
                return gone;
            },
            10s);
        return gone;
    }
    std::string kill_log() const { return read_file(dir_.path() / "logs/kills_klines.log"); }

    std::unique_ptr<Chat> alice_;
};

}  // namespace

TEST_F(EnforcementEndToEnd, TemporaryKlineOfAMaskAndItsRemoval) {
    auto victim = client("victim1", "vic", "127.0.1.10");
    ASSERT_TRUE(known("victim1"));
    // The server's answer reaches alice, who has no k flag.
    EXPECT_EQ(answered(".kline 60 ~vic@127.0.1.10 go away", "K-Line"),
              lines{"Added temporary 60 min. K-Line [~vic@127.0.1.10]"});
    EXPECT_TRUE(traced("body=[mon :Added temporary 60 min. K-Line [~vic@127.0.1.10]")) << trace();
    EXPECT_TRUE(disconnected(*victim));
    EXPECT_NE(kill_log().find(" KLINE 60 ~vic@127.0.1.10 by alice for go away\n"), std::string::npos) << kill_log();

    EXPECT_EQ(answered(".unkline ~vic@127.0.1.10", "K-Line"), lines{"K-Line for [~vic@127.0.1.10] is removed"});
    EXPECT_TRUE(traced("K-Line for [~vic@127.0.1.10] is removed")) << trace();
    EXPECT_TRUE(chat_line("UNKLINE ~vic@127.0.1.10 attempted by oper alice"));
    // The host may connect again.
    auto back = client("victim2", "vic", "127.0.1.10");
    EXPECT_TRUE(known("victim2"));
}

TEST_F(EnforcementEndToEnd, KlineOfANickBansItsHost) {
    auto target = client("target2", "tg", "127.0.1.11");
    ASSERT_TRUE(known("target2"));
    EXPECT_EQ(answered(".kline target2 spamming", "K-Line"), lines{"Added K-Line [*@127.0.1.11]"});
    EXPECT_TRUE(traced("body=[mon :Added K-Line [*@127.0.1.11]")) << trace();
    EXPECT_TRUE(disconnected(*target));
    EXPECT_NE(kill_log().find(" KLINE *@127.0.1.11 by alice for spamming\n"), std::string::npos) << kill_log();

    // The same mask again: the server says it is there already.
    const lines again = answered(".kline *@127.0.1.11 spamming", "K-Line");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].starts_with("[*@127.0.1.11] already K-Lined by [*@127.0.1.11] - spamming")) << again[0];

    // A nick nobody has: nothing goes to the server.
    EXPECT_EQ(type(".kline ghostnick spamming"), lines{"KLINE failed.  No such nick ghostnick."});
    run_until([] { return false; }, 300ms);
    EXPECT_EQ(trace().find("KLINE ghostnick"), std::string::npos);
    EXPECT_EQ(trace().find("*@ghostnick"), std::string::npos);
}

TEST_F(EnforcementEndToEnd, KillByNickAndByMask) {
    // The pair shares user and host, so one mask covers both. The single client has another
    // address, so its kill by nick can be checked apart from theirs.
    auto single = client("killme", "km", "127.0.1.13");
    auto pair1 = client("pair1", "pr", "127.0.1.14");
    auto pair2 = client("pair2", "pr", "127.0.1.14");
    ASSERT_TRUE(known("killme") && known("pair1") && known("pair2"));
    EXPECT_EQ(type(".kill killme bye"), lines{});
    EXPECT_TRUE(disconnected(*single));
    EXPECT_EQ(type(".kill ~pr@127.0.1.14 bye"), lines{});
    EXPECT_TRUE(disconnected(*pair1));
    EXPECT_TRUE(disconnected(*pair2));
    EXPECT_TRUE(run_until([] { return !find_user_by_nick("pair1") && !find_user_by_nick("pair2"); }, 10s));
    const std::string log = kill_log();
    for (const char* nick : {"killme", "pair1", "pair2"})
        EXPECT_NE(log.find(fmt::format(" KILL {} by alice for bye\n", nick)), std::string::npos) << log;
    // 401 is the server's answer for a nick it does not know. Its absence shows that no kill was
    // sent for a client that had already gone.
    EXPECT_EQ(trace().find(" 401 "), std::string::npos);
}

TEST_F(EnforcementEndToEnd, DlineOfAnAddressAndOfANick) {
    EXPECT_EQ(answered(".dline 127.0.2.20 dline test", "D-Line"), lines{"Added D-Line [127.0.2.20]"});
    EXPECT_TRUE(traced("D-Line [127.0.2.20]")) << trace();
    auto dnick = client("dnick", "dn", "127.0.2.21");
    ASSERT_TRUE(known("dnick"));
    EXPECT_EQ(answered(".dline dnick by nick", "D-Line"), lines{"Added D-Line [127.0.2.21]"});
    EXPECT_TRUE(disconnected(*dnick));
    EXPECT_TRUE(traced("D-line active for dnick[~dn@127.0.2.21]")) << trace();
    EXPECT_TRUE(traced("D-Line [127.0.2.21]")) << trace();
    EXPECT_EQ(trace().find("Invalid D-Line"), std::string::npos);
    const std::string log = kill_log();
    EXPECT_NE(log.find(" DLINE 127.0.2.20 by alice for dline test\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" DLINE 127.0.2.21 by alice for by nick\n"), std::string::npos) << log;
}

TEST_F(EnforcementEndToEnd, KcloneBansByTheCloneMaskStyle) {
    auto clone = client("clonenick", "cn", "127.0.1.15");
    ASSERT_TRUE(known("clonenick"));
    EXPECT_EQ(answered(".kclone 30 clonenick", "K-Line"), lines{"Added temporary 30 min. K-Line [*@127.0.1.15]"});
    EXPECT_TRUE(traced("body=[mon :Added temporary 30 min. K-Line [*@127.0.1.15]")) << trace();
    EXPECT_TRUE(disconnected(*clone));
    EXPECT_NE(kill_log().find(" KLINE 30 *@127.0.1.15 by alice for Clones are prohibited\n"), std::string::npos)
        << kill_log();
}

TEST_F(EnforcementEndToEnd, BansOfTheMonitorOrAnOperAreRefused) {
    auto boss = client("boss", "b", "127.0.0.3");
    boss->oper_up("monitor", "operpass");
    // The refusals below depend on the monitor's own record of boss being marked as an oper, so
    // the test waits for that record and not just for the server's reply to boss.
    ASSERT_TRUE(run_until(
        [] {
            const UserEntry* e = find_user_by_nick("boss");
            return e && e->irc_oper;
        },
        10s));
    EXPECT_EQ(type(".kline *@127.0.0.* test"), lines{"Refusing to ban *@127.0.0.*: it matches the monitor"});
    EXPECT_EQ(type(".kline mon test"), lines{"Refusing to ban *@127.0.0.1: it matches the monitor"});
    EXPECT_EQ(type(".kline boss test"), lines{"Refusing to ban *@127.0.0.3: it matches an oper"});
    EXPECT_EQ(type(".kline 5 ~b@127.0.0.3 test"), lines{"Refusing to ban ~b@127.0.0.3: it matches an oper"});
    EXPECT_EQ(type(".dline 127.0.0.3 test"), lines{"Refusing to ban 127.0.0.3: it matches an oper"});
    EXPECT_EQ(type(".kclone boss"), lines{"Refusing to ban *@127.0.0.3: it matches an oper"});
    // A kill by mask passes over the oper instead of refusing the mask, and as nobody else
    // matches, the reply is that nothing was found.
    EXPECT_EQ(type(".kill ~b@127.0.0.3 test"), lines{"No matches for ~b@127.0.0.3 found"});
    // The server holds no K-line, and the monitor sent none.
    boss->send("STATS K");
    // 219 ends a STATS reply, so by then every K-line the server holds has been listed.
    const auto end = boss->wait_for_text(" 219 ", 10s);
    ASSERT_TRUE(end);
    // 216 is the numeric of one K-line entry. It is the second word, after the server's name, and
    // the size check keeps shorter lines from being indexed past their end.
    for (const std::string& l : boss->seen()) EXPECT_EQ(irc_words(l).size() > 1 && irc_words(l)[1] == "216", false) << l;
    EXPECT_EQ(trace().find("<KLINE"), std::string::npos);
    EXPECT_EQ(trace().find("<DLINE"), std::string::npos);
    EXPECT_EQ(trace().find("<KILL"), std::string::npos);
    EXPECT_EQ(kill_log(), "");
    EXPECT_NE(read_file(dir_.path() / "logs/warnings.log").find("Refusing to ban *@127.0.0.*: it matches the monitor"),
              std::string::npos);
    // The refused commands leave the monitor linked with its oper status intact.
    EXPECT_TRUE(state().link.opered);
}
