// The monitor's own nick from raw server lines: alternates while
// registering, giving a registration up, and taking the N: nick back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "monitor/core/events.hpp"
#include "monitor/irc/own_nick.hpp"
#include "monitor/irc/server_link.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::ParserTest;
using monitor_test::PeerConnection;
using strings = std::vector<std::string>;

namespace {

// The tests also feed this line as the refusal of an alternate, although it always names "mon".
const std::string in_use = ":irc.test 433 * mon :Nickname is already in use.";

// Adds the event table to the parser fixture, because reconnecting and the regular nick check are
// timed events that the tests look up or run by moving the clock.
class OwnNick : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        init_events();
    }
    /// Registers as `nick` after the N: nick was refused (as if the
    /// alternates led there), and takes the welcome.
    void welcome_as(const std::string& nick) {
        // The refusal has to come first: it moves the monitor off its N: nick. The alternate it
        // picked is then overwritten with a fixed one, so that the tests can spell out exact
        // lines.
        register_nick();
        parse_line(in_use);
        state().link.own_nick = nick;
        parse_line(":irc.test 001 " + nick + " :Welcome to the TestNet Internet Relay Chat Network " + nick +
                   "!~mon@127.0.0.1");
        // Throws away the NICK lines sent so far, so the next sent() shows only what follows the
        // welcome.
        sent();
    }
    /// True while an event of that name is in the table.
    bool has_event(std::string_view name) const {
        for (const auto& e : state().events.slots)
            if (e.active == EVENT_YES && e.name && e.name == name) return true;
        return false;
    }
    /// The interval of the pending "reconnect" event, -1 without one.
    int reconnect_interval() const {
        // find_event gives a negative index when nothing is pending, which must be caught before
        // it is used as a slot number.
        const int i = find_event(reconnect, 0);
        return i < 0 ? -1 : state().events.slots[static_cast<std::size_t>(i)].interval;
    }
};

}  // namespace

// Each refusal adds one digit more to the nick, from mon plus one digit up to mon plus four. The
// digits themselves are left open, so a pattern checks them.
TEST_F(OwnNick, RegistrationTriesFourAlternatesWithAGrowingSuffixThenGivesUp) {
    register_nick();
    EXPECT_EQ(sent(), strings{"NICK mon"});
    for (int digits = 1; digits <= 4; ++digits) {
        parse_line(in_use);
        const auto lines = sent();
        ASSERT_EQ(lines.size(), 1u) << digits;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex("NICK mon[0-9]{" + std::to_string(digits) + "}")))
            << lines[0];
        // substr(5) skips "NICK ", which shows that own_nick already holds the alternate before
        // the server has accepted it.
        EXPECT_EQ(lines[0].substr(5), state().link.own_nick);
    }
    // No reconnect may be planned while alternates are still being tried.
    EXPECT_EQ(reconnect_interval(), -1);
    // The fifth refusal ends this registration: no sixth NICK.
    parse_line(in_use);
    EXPECT_EQ(sent(), strings{"QUIT :nick taken"});
    EXPECT_EQ(state().link.server, nullptr);
    EXPECT_EQ(reconnect_interval(), 30);
    EXPECT_NE(file("logs/warnings.log").find("mon and 4 alternates are taken: trying again in 30 seconds"),
              std::string::npos);
}

// The first give-up keeps the plain delay and each further one doubles it: 30, 60, 120, 240, 480.
// The sixth would give 960 and is held at 600, and a count of 40 must stay there too.
TEST_F(OwnNick, EachRegistrationInARowThatRunsOutWaitsLongerUntilAWelcome) {
    struct Case {
        int give_ups;
        int delay;
    };
    const Case cases[] = {{0, 30}, {1, 30}, {2, 60}, {3, 120}, {4, 240}, {5, 480}, {6, 600}, {40, 600}};
    for (const auto& c : cases) {
        state().link.nick_give_ups = c.give_ups;
        EXPECT_EQ(next_reconnect_delay(), c.delay) << c.give_ups;
    }
    // The setting scales the series (tests shorten it).
    state().link.reconnect_delay = 2;
    state().link.nick_give_ups = 3;
    // Three give-ups double the delay twice: 2 * 2 * 2 = 8.
    EXPECT_EQ(next_reconnect_delay(), 8);
    state().link.reconnect_delay = 30;
    // Welcomed, the next loss waits the plain delay again.
    parse_line(":irc.test 001 mon :Welcome mon!~mon@127.0.0.1");
    EXPECT_EQ(state().link.nick_give_ups, 0);
    server_link_closed(state().link.server);
    EXPECT_EQ(reconnect_interval(), 30);
}

// An alternate has at most nine characters, so a long nick loses its end to make room: "ninechars"
// with three digits keeps "ninech". The digit count is held between 1 and 8, so at least one
// character of the nick remains.
TEST(AlternateNick, StaysWithinTheOwnNickLength) {
    struct Case {
        std::string nick;
        int digits;
        std::string kept;  // the part of the nick before the digits
        std::size_t digits_added;
    };
    const Case cases[] = {{"mon", 1, "mon", 1},          {"mon", 4, "mon", 4},
                          {"ninechars", 1, "ninechar", 1}, {"ninechars", 3, "ninech", 3},
                          {"mon", 0, "mon", 1},          {"mon", 20, "m", 8}};
    for (const auto& c : cases) {
        const std::string alt = alternate_nick(c.nick, c.digits);
        EXPECT_LE(alt.size(), 9u) << alt;
        EXPECT_EQ(alt.substr(0, c.kept.size()), c.kept) << alt;
        EXPECT_EQ(alt.size(), c.kept.size() + c.digits_added) << alt;
        // Searching from the end of the kept part, this finds no character other than a digit.
        EXPECT_EQ(alt.find_first_not_of("0123456789", c.kept.size()), std::string::npos) << alt;
    }
}

// Follows one recovery from start to end: the warning, the watch through MONITOR, a lost race, the
// successful change and the end of the watch.
TEST_F(OwnNick, UnderAnotherNickTheOpersAreToldAndTheMonitorListBringsTheNickBack) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    welcome_as("mon42");
    EXPECT_EQ(chat.received(), "noctua is on IRC as mon42: mon is taken\n");
    EXPECT_NE(file("logs/warnings.log").find("noctua is on IRC as mon42: mon is taken"), std::string::npos);
    EXPECT_TRUE(has_event("check_nick"));
    // The MONITOR token in the 005 line is what starts the watch; nothing was sent for it at the
    // welcome.
    parse_line(":irc.test 005 mon42 CHANLIMIT=#:25 CHANNELLEN=50 MONITOR=50 :are supported by this server");
    EXPECT_EQ(sent(), strings{"MONITOR + mon"});
    // Still taken; another nick going offline changes nothing.
    feed({":irc.test 730 mon42 :mon!~sq@127.0.0.9", ":irc.test 731 mon42 :monday,mon4"});
    // Offline nicks are compared whole, so "monday" and "mon4" do not count as "mon". The next 731
    // shows that the list is split at commas and that case is ignored.
    EXPECT_TRUE(sent().empty());
    // Refused in a race: the monitor keeps its nick and waits.
    parse_line(":irc.test 731 mon42 :other,MON");
    EXPECT_EQ(sent(), strings{"NICK mon"});
    // After the welcome a 433 leads to no alternate, unlike during registration, because the
    // monitor already has a nick it can stay on.
    parse_line(":irc.test 433 mon42 mon :Nickname is already in use.");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(state().link.own_nick, "mon42");
    parse_line(":irc.test 731 mon42 :mon");
    EXPECT_EQ(sent(), strings{"NICK mon"});
    // own_nick changes only when the server confirms the change with this line, which also removes
    // the list entry and the check_nick event.
    parse_line(":mon42!~mon@127.0.0.1 NICK :mon");
    EXPECT_EQ(state().link.own_nick, "mon");
    EXPECT_EQ(sent(), strings{"MONITOR - mon"});
    EXPECT_FALSE(has_event("check_nick"));
    // Back on its nick, the watch is over.
    feed({":irc.test 731 mon :mon", ":irc.test 303 mon :"});
    // Late answers about the nick must not cause another NICK.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(chat.received(), "");
}

// Without MONITOR in the 005 line the check polls instead. A reply that lists the nick means it is
// still taken; an empty one means it is free and is answered with NICK.
TEST_F(OwnNick, WithoutAMonitorListIsonAsksEveryThirtySeconds) {
    welcome_as("mon7");
    parse_line(":irc.test 005 mon7 CHANTYPES=# NICKLEN=15 :are supported by this server");
    EXPECT_TRUE(sent().empty());
    const std::time_t start = state().now;
    // One second short of the interval, to pin the first check to exactly 30 seconds.
    set_time(start + 29);
    run_events();
    EXPECT_TRUE(sent().empty());
    set_time(start + 30);
    run_events();
    EXPECT_EQ(sent(), strings{"ISON mon"});
    parse_line(":irc.test 303 mon7 :mon ");
    EXPECT_TRUE(sent().empty());
    set_time(start + 60);
    run_events();
    EXPECT_EQ(sent(), strings{"ISON mon"});
    parse_line(":irc.test 303 mon7 :");
    EXPECT_EQ(sent(), strings{"NICK mon"});
    parse_line(":mon7!~mon@127.0.0.1 NICK :mon");
    set_time(start + 90);
    run_events();
    EXPECT_TRUE(sent().empty());
}

// A 438 leaves the nick unchanged, and nothing is sent at once. The check 30 seconds later sends
// MONITOR + again, so that a fresh answer can start the next attempt.
TEST_F(OwnNick, ATooFastNickChangeAsksTheMonitorListAgainAtTheNextCheck) {
    welcome_as("mon7");
    parse_line(":irc.test 005 mon7 MONITOR=50 :are supported by this server");
    parse_line(":irc.test 731 mon7 :mon");
    EXPECT_EQ(sent(), (strings{"MONITOR + mon", "NICK mon"}));
    parse_line(":irc.test 438 mon7 mon :Nick change too fast. Please wait 20 seconds.");
    set_time(state().now + 30);
    run_events();
    EXPECT_EQ(sent(), strings{"MONITOR + mon"});
}

// The counterpart of the tests above: even on a server that offers MONITOR, a monitor welcomed
// under its N: nick sends no watch, tells the opers nothing and stays quiet when the check would
// be due.
TEST_F(OwnNick, OnItsOwnNickTheMonitorWatchesNothing) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    register_nick();
    feed({":irc.test 001 mon :Welcome mon!~mon@127.0.0.1", ":irc.test 005 mon MONITOR=50 :are supported"});
    EXPECT_EQ(sent(), strings{"NICK mon"});
    EXPECT_EQ(chat.received(), "");
    set_time(state().now + 30);
    run_events();
    EXPECT_TRUE(sent().empty());
}
