// Clone detection driven by connect notices: host clones with their report
// timings, virtual-host clones and the user test, reconnect clones, the
// periodic user@domain check and the `.clones` report.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstdint>

#include "monitor/detect/actions.hpp"
#include "monitor/commands/detection_commands.hpp"
#include "monitor/detect/clones.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/events.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;

namespace {

/// The lines that begin with `prefix`.
lines starting_with(const lines& all, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test that
    // does not scan the rest.
    lines out;
    for (const auto& l : all)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

/// Lines of a text file that are not time stamps.
lines log_messages(const std::string& text) {
    // A time stamp is known by its form alone: exactly 16 characters with a slash at index 2. The
    // length is tested first, so l[2] is read only on lines long enough to have it.
    lines out;
    for (const auto& l : lines_of(text))
        if (l.size() != 16 || l[2] != '/') out.push_back(l);
    return out;
}

}  // namespace

// Follows one host through the first report, the quiet spell after it and the follow-up. The
// addresses lie in different 10.x.y.* networks, so only the shared host name can group these
// clients. Reading to_warn() or to_server() also empties it, so each expectation covers just what
// came since the last read.
TEST_F(DetectTest, ThreeConnectsFromOneHostAreReportedOnce) {
    at(0);
    connect("joe1", "u1", "h.example.com", "10.1.1.1");
    at(5);
    connect("joe2", "u2", "h.example.com", "10.2.2.2");
    EXPECT_EQ(to_warn(), lines{});
    at(10);
    connect("joe3", "u3", "h.example.com", "10.3.3.3");
    // The newest client is listed first, and "10 seconds" is the span from joe1 at 12:00:00 to
    // joe3 at 12:00:10. The action falls on joe2, the second listed, and its warning comes out
    // ahead of the joe3 line; the comparison is exact, so that order is fixed here too.
    const lines report = {
        "Possible clones from h.example.com detected: 3 connects in 10 seconds",
        "*** clone violation from joe2 (u2@h.example.com): No actions taken",
        "  joe3 is u3@h.example.com (12:00:10)",
        "  joe2 is u2@h.example.com (12:00:05)",
        "  joe1 is u1@h.example.com (12:00:00)",
    };
    EXPECT_EQ(to_warn(), report);
    // With a channel configured, each report line is repeated there in the same order. Tests that
    // want only bans from to_server() clear config.channel first.
    lines channel;
    for (const auto& l : report) channel.push_back("PRIVMSG #mon :" + l);
    EXPECT_EQ(to_server(), channel);
    EXPECT_EQ(to_plain(), lines{});
    // The main log has the report but not the violation warning.
    EXPECT_EQ(log_messages(main_log()), (lines{report[0], report[2], report[3], report[4]}));

    // Five seconds after the report: quiet. Twelve seconds after it: the
    // two clients not yet listed.
    at(15);
    connect("joe4", "u4", "h.example.com", "10.4.4.4");
    EXPECT_EQ(to_warn(), lines{});
    at(22);
    // All five connects fall within 22 seconds, hence "5 total", but joe1 to joe3 were marked by
    // the first report, which leaves "2 more". The action again goes to the second client listed,
    // now joe4.
    connect("joe5", "u5", "h.example.com", "10.5.5.5");
    EXPECT_EQ(to_warn(), (lines{
                             "2 more possible clones (5 total) from h.example.com:",
                             "*** clone violation from joe4 (u4@h.example.com): No actions taken",
                             "  joe5 is u5@h.example.com (12:00:22)",
                             "  joe4 is u4@h.example.com (12:00:15)",
                         }));
}

TEST_F(DetectTest, CloneListingStopsAfterFiveAndTheWindowIsThirtySeconds) {
    detection().actions[ACTION_CLONE].method = METHOD_KLINE;
    state().config.channel.clear();
    // The checks are saved so they can be put back for the last connect. Left on, they would
    // report at the third client and mark the early ones, and the count of six could not be seen
    // in one report.
    const connect_checks checks = user_tables().checks;
    user_tables().checks = connect_checks{};  // gather first, check once
    at(0);
    connect("old", "o", "h.example.com", "10.1.0.1");  // 31 seconds old at the check
    at(31);
    for (int i = 1; i <= 5; ++i)
        connect("n" + std::to_string(i), "u" + std::to_string(i), "h.example.com", "10.2." + std::to_string(i) + ".1");
    user_tables().checks = checks;
    // This single checked connect sees n1 to n6, all at second 31, which gives "6 connects in 0
    // seconds". Had the client from second 0 been counted, the line would say 7 connects in 31
    // seconds.
    connect("n6", "u6", "h.example.com", "10.2.6.1");
    const lines warn = to_warn();
    // Stops the test here when nothing was reported, since warn[0] below needs at least one line.
    ASSERT_FALSE(warn.empty());
    EXPECT_EQ(warn[0], "Possible clones from h.example.com detected: 6 connects in 0 seconds");
    EXPECT_EQ(starting_with(warn, "  "), (lines{
                                             "  n6 is u6@h.example.com (12:00:31)",
                                             "  n5 is u5@h.example.com (12:00:31)",
                                             "  n4 is u4@h.example.com (12:00:31)",
                                             "  n3 is u3@h.example.com (12:00:31)",
                                             "  n2 is u2@h.example.com (12:00:31)",
                                         }));
    // The fifth line reaches the opers but not the log, which says [etc.].
    EXPECT_EQ(log_messages(main_log()), (lines{
                                            "Possible clones from h.example.com detected: 6 connects in 0 seconds",
                                            "  n6 is u6@h.example.com (12:00:31)",
                                            "  n5 is u5@h.example.com (12:00:31)",
                                            "  n4 is u4@h.example.com (12:00:31)",
                                            "  n3 is u3@h.example.com (12:00:31)",
                                            "  [etc.]",
                                        }));
    // Only the second listed client is k-lined; every listed one is marked.
    EXPECT_EQ(to_server(), (lines{"KLINE *@h.example.com :Clones are prohibited"}));
    // n1 is the sixth client and gets no line of its own, yet it carries the time of the report,
    // so a later report will not take it for new. The client outside the window keeps 0, meaning
    // not reported.
    EXPECT_EQ(client("n1")->clone_reported, state().now);
    EXPECT_EQ(client("old")->clone_reported, 0);
}

// Clients learned from a trace were already connected, so their arrival says nothing about a
// burst. They must enter the client table without adding to the count of recent connects.
TEST_F(DetectTest, ClientsFromTraceNeverCount) {
    state().link.trace_in_progress = true;
    for (int i = 1; i <= 3; ++i)
        from_server(":irc.test 205 mon User users t" + std::to_string(i) + "[t@h.example.com] (10.0.0." +
                    std::to_string(i) + ") 0 0");
    from_server(":irc.test 209 mon Class users 3");
    // Proves that the trace lines did create clients; otherwise the silence checked at the end
    // would show nothing.
    ASSERT_EQ(clients(), 3u);
    // This is the fourth client on the host. If the traced three counted as connects, it would set
    // off a clone report.
    connect("joe", "joe", "h.example.com", "10.0.1.1");
    EXPECT_EQ(clients(), 4u);
    EXPECT_EQ(to_warn(), lines{});
}

// Each client has its own host name, so only the shared 10.5.5.* network links them. The third
// connect, at second 3, gives "3 connects in 2 seconds"; the user names differ and have no tilde,
// so the headline stands alone, with no listing and no action. Connects four to six follow within
// three seconds and add nothing.
TEST_F(DetectTest, VirtualHostClonesOfDifferentVerifiedUsersAreNotListed) {
    for (int i = 1; i <= 6; ++i) {
        at(i);
        connect("v" + std::to_string(i), "user" + std::to_string(i), "h" + std::to_string(i) + ".example.net",
                "10.5.5." + std::to_string(i));
    }
    EXPECT_EQ(to_warn(), (lines{"Possible virtual host clones from 10.5.5.* detected: 3 connects in 2 seconds"}));
    EXPECT_EQ(to_server(), (lines{"PRIVMSG #mon :Possible virtual host clones from 10.5.5.* detected: 3 connects in 2 seconds"}));
}

TEST_F(DetectTest, VirtualHostClonesOfUnverifiedUsersTakeTheActionFromTheThird) {
    detection().actions[ACTION_VCLONE].method = METHOD_KLINE | METHOD_DCCWARN;
    state().config.channel.clear();
    const char* users[] = {"~a", "~b", "~c"};
    for (int i = 0; i < 3; ++i) {
        at(i);
        connect(std::string(1, static_cast<char>('a' + i)), users[i], std::string("h") + users[i][1] + ".example.net",
                "10.6.6." + std::to_string(i + 1));
    }
    // Host clones take the action at the second client listed, virtual-host clones at the third.
    // Newest first, that is a, and its violation line stands just before its own listing.
    EXPECT_EQ(to_warn(), (lines{
                             "Possible virtual host clones from 10.6.6.* detected: 3 connects in 2 seconds",
                             "  c is ~c@hc.example.net [10.6.6.3] (12:00:02)",
                             "  b is ~b@hb.example.net [10.6.6.2] (12:00:01)",
                             "*** vclone violation from a (~a@10.6.6.1): Permanent k-line of ~*@10.6.6.*",
                             "  a is ~a@ha.example.net [10.6.6.1] (12:00:00)",
                         }));
    // The ban keeps the tilde, so it matches unverified users on the network and leaves verified
    // ones there alone.
    EXPECT_EQ(to_server(), (lines{"KLINE ~*@10.6.6.* :V-hosted clones"}));
}

TEST_F(DetectTest, Ipv6VirtualHostClonesAreGroupedByTheirNetwork) {
    detection().actions[ACTION_VCLONE].method = METHOD_KLINE | METHOD_DCCWARN;
    state().config.channel.clear();
    // Three from one /64, written in different forms, and one from the
    // next /64, which stays out of the group.
    const char* addresses[] = {"2001:db8:1:2::a", "2001:DB8:1:2:0:0:0:b", "2001:db8:1:3::c", "2001:db8:1:2:ffff::d"};
    // The connects come one second apart. The one at second 2 belongs to the other network, so the
    // group reaches three only at second 3, hence "3 connects in 3 seconds".
    for (int i = 0; i < 4; ++i) {
        at(i);
        const std::string n(1, static_cast<char>('a' + i));
        connect(n, "~" + n, "h" + n + ".example.net", addresses[i]);
    }
    // Addresses are shown in one short form whatever form the notice used: the second came in as
    // 2001:DB8:1:2:0:0:0:b and is listed as 2001:db8:1:2::b. Grouping on the raw text would have
    // missed it.
    EXPECT_EQ(to_warn(), (lines{
                             "Possible virtual host clones from 2001:db8:1:2::/64 detected: 3 connects in 3 seconds",
                             "  d is ~d@hd.example.net [2001:db8:1:2:ffff::d] (12:00:03)",
                             "  b is ~b@hb.example.net [2001:db8:1:2::b] (12:00:01)",
                             "*** vclone violation from a (~a@2001:db8:1:2::a): Permanent k-line of "
                             "~*@2001:db8:1:2::/64",
                             "  a is ~a@ha.example.net [2001:db8:1:2::a] (12:00:00)",
                         }));
    EXPECT_EQ(to_server(), (lines{"KLINE ~*@2001:db8:1:2::/64 :V-hosted clones"}));
}

TEST_F(DetectTest, Ipv6NetworkPrefixIsASetting) {
    // The three addresses lie in 2001:db8:7:1, 7:2 and 7:3, which are three separate /64 networks
    // with one client each. They form a group only because the prefix is shortened to 48 bits.
    state().config.ipv6_prefix = 48;
    for (int i = 0; i < 3; ++i) {
        at(i);
        connect("w" + std::to_string(i), "~w", "h" + std::to_string(i) + ".example.net",
                fmt::format("2001:db8:7:{}::1", i + 1));
    }
    EXPECT_EQ(starting_with(to_warn(), "Possible"),
              (lines{"Possible virtual host clones from 2001:db8:7::/48 detected: 3 connects in 2 seconds"}));
}

TEST_F(DetectTest, ReconnectClonesFireOnTheSixthConnectWithinFifteenSeconds) {
    detection().actions[ACTION_RCLONE].method = METHOD_KLINE;
    // All these clients share one host, so the plain clone check sees them as well. Its action is
    // switched off to make sure that any KLINE comes from the reconnect check.
    detection().actions[ACTION_CLONE].method = 0;
    // The channel stays configured in this test, so reports go to the server as PRIVMSG lines;
    // only the bans matter here. Each call also empties what was sent so far.
    auto rclone_klines = [&] { return starting_with(to_server(), "KLINE"); };
    for (int i = 1; i <= 5; ++i) {
        at(i * 2);
        connect("r" + std::to_string(i), "r", "rc.example.com", "10." + std::to_string(i) + ".0.1");
    }
    EXPECT_EQ(rclone_klines(), lines{});
    // The sixth connect comes 10 seconds after the first, at second 2, and so lies within the
    // window.
    at(12);
    connect("r6", "r", "rc.example.com", "10.6.0.1");
    EXPECT_EQ(rclone_klines(), (lines{"KLINE *@rc.example.com :Reconnect clones"}));
    // The seventh starts a new slot: five more are not enough.
    for (int i = 7; i <= 11; ++i) {
        // Connects 7 to 11 come at seconds 13 to 17. If the count had not been cleared by the ban,
        // the seventh would fire at once, being only 11 seconds after the first.
        at(12 + i - 6);
        connect("r" + std::to_string(i), "r", "rc.example.com", "10." + std::to_string(i) + ".0.1");
    }
    EXPECT_EQ(rclone_klines(), lines{});
    at(18);
    connect("r12", "r", "RC.example.com", "10.12.0.1");  // the host compares without case
    // The connect at second 18 is the sixth of the new slot. The ban carries the spelling of the
    // connect that fired, not the one stored when the slot began.
    EXPECT_EQ(rclone_klines(), (lines{"KLINE *@RC.example.com :Reconnect clones"}));
}

namespace {

/// The reconnect table as fifty fixed slots, for comparison: a hit past
/// the window begins a new one, else counts and fires above five; a new
/// host first frees the slots past the window and is not recorded when all
/// are taken.
struct fifty_slot_model {
    struct slot {
        // An empty name marks a free slot, so resetting a slot to slot{} is enough to release it.
        std::string host;
        int count = 0;
        // Set when the slot begins and not moved by later hits, so the window is counted from the
        // first connect and does not slide.
        std::time_t first_seen = 0;
    };
    std::array<slot, 50> slots{};

    /// True when this connect fires.
    bool connect(const std::string& host, std::time_t now) {
        // A host is stored only when this search fails, so it holds at most one slot and the first
        // match settles the result.
        for (auto& s : slots) {
            if (s.host.empty() || !ascii_iequals(s.host, host)) continue;
            // The comparison is strict: a connect exactly 15 seconds after the first still counts,
            // one at 16 seconds starts over with a count of 1.
            if (now - s.first_seen > 15) {
                s = slot{host, 1, now};
                return false;
            }
            // The count is raised before the test, so the first connect stores 1 and the sixth
            // makes 6 and fires. Freeing the slot then makes the host need six more.
            const bool fires = ++s.count > 5;
            if (fires) s = slot{};
            return fires;
        }
        // Old slots are cleared only when an unknown host arrives. This must come before the
        // search for a free slot, or expired hosts would keep a new one out.
        for (auto& s : slots)
            if (!s.host.empty() && now - s.first_seen > 15) s = slot{};
        for (auto& s : slots)
            if (s.host.empty()) {
                s = slot{host, 1, now};
                break;
            }
        // Reached by an unknown host whether or not it found a slot. With fifty live slots it
        // leaves no trace, and its next connect is again treated as the first.
        return false;
    }
};

}  // namespace

TEST_F(DetectTest, ReconnectClonesAreCaughtInAStormOfDistinctHosts) {
    detection().actions[ACTION_RCLONE].method = METHOD_KLINE;
    // 500 distinct hosts within 10 seconds: far more than fifty at a time.
    for (int i = 0; i < 500; ++i) {
        // Fifty hosts in each second from 0 to 9. The check is called directly, so no clients are
        // created and no other clone check takes part.
        at(i / 50);
        check_reconnect_clones("storm" + std::to_string(i) + ".example.com", "10.9.0.1");
    }
    // The oldest entry is 9 seconds old, inside the window, so none of the 500 may have been
    // dropped.
    EXPECT_EQ(detection().reconnects.size(), 500u);
    for (int i = 1; i <= 5; ++i) {
        at(10);
        check_reconnect_clones("bot.example.com", "10.8.0.1");
    }
    EXPECT_EQ(to_server(), lines{});
    // The sixth connect of this host fires although 500 others are on record. A table of fifty
    // slots would have been full and would not have counted it at all.
    check_reconnect_clones("bot.example.com", "10.8.0.1");
    EXPECT_EQ(to_server(), (lines{"KLINE *@bot.example.com :Reconnect clones"}));
    // What the storm left goes with the next new host past the window.
    at(30);
    // At second 30 the storm entries are at least 21 seconds old, past the window, so only the new
    // host remains.
    check_reconnect_clones("late.example.com", "10.7.0.1");
    EXPECT_EQ(detection().reconnects.size(), 1u);
}

// Feeds the same random connects to the real check and to the model and demands the same answer at
// every step. At most fifty different hosts occur, so the model cannot run out of slots, the one
// case where the two are meant to differ.
TEST_F(DetectTest, ReconnectClonesOfUpToFiftyHostsFireAsFiftySlotsDo) {
    detection().actions[ACTION_RCLONE].method = METHOD_KLINE;
    fifty_slot_model model;
    // A fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
    // The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    // The comma first stores the new seed, then returns 16 of its bits. The lowest eight are
    // skipped because in a generator of this kind they repeat after short periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    std::time_t now = 0;
    int fired = 0;
    for (int step = 0; step < 20000; ++step) {
        // A quarter of the steps move the clock by 0 to 3 seconds, about 0.375 seconds a step, so
        // a window spans some 40 steps. With six hosts that is more than six connects each and
        // fires often; with fifty it is less than one, and slots mostly expire.
        if (next() % 4 == 0) now += next() % 4;  // bursts and pauses, some past the window
        // Phases of a few busy hosts and of fifty; one host is named in two cases.
        const unsigned n = next() % (step % 2000 < 1000 ? 6 : 50);
        std::string host = "h" + std::to_string(n) + ".example.com";
        if (n == 7 && next() % 2) host = "H7.EXAMPLE.COM";
        at(now);
        check_reconnect_clones(host, "10.0.0.1");
        const bool expected = model.connect(host, state().now);
        const auto sent = to_server();
        // The output is emptied at each step, so any line in it means that this connect fired. The
        // test stops at the first difference, because after it the two tables would no longer hold
        // the same state.
        ASSERT_EQ(!sent.empty(), expected) << "step " << step << " " << host;
        fired += expected;
    }
    EXPECT_GT(fired, 100);  // the script does reach the action often
}

TEST_F(DetectTest, ReconnectsSpreadBeyondTheWindowDoNotFire) {
    detection().actions[ACTION_RCLONE].method = METHOD_KLINE;
    detection().actions[ACTION_CLONE].method = 0;
    // The connect at second 16 is already past the window and begins a new count of 1, so the one
    // at second 20 makes it 2. Before that the count had reached only 4, at second 12.
    for (int i = 0; i < 6; ++i) {
        at(i * 4);  // the sixth comes 20 seconds after the first
        connect("s" + std::to_string(i), "s", "slow.example.com", "10." + std::to_string(i) + ".9.1");
    }
    EXPECT_EQ(starting_with(to_server(), "KLINE"), lines{});
}

// A group is the clients that share a user name and a domain, whatever their full hosts. The cases
// fix the lower limit at six, five being too few, and show that nothing is reported while the
// monitor is not opered.
TEST_F(DetectTest, PeriodicCheckReportsLargeUserDomainGroups) {
    struct Case {
        int clients;
        const char* host;
        bool opered;
        lines expected;
    };
    const Case cases[] = {
        {6, ".example.com", true, {"clones>  6 connections -- bot@*example.com {users}"}},
        {5, ".example.com", true, {}},
        {6, ".example.com", false, {}},
        // A host that begins with its own domain shows the star after it.
        {6, "example.com.example.com", true, {"clones>  6 connections -- bot@example.com* {users}"}},
    };
    for (const auto& c : cases) {
        // Clears the clients of the case before; without it their groups would be counted in this
        // one.
        init_user_tables();
        user_tables().checks = connect_checks{};  // no connect-time reports
        state().link.opered = c.opered;
        for (int i = 0; i < c.clients; ++i) {
            // A host with a leading dot is a suffix: ".example.com" becomes a0.example.com,
            // a1.example.com and so on. Any other host is used unchanged by all clients of the
            // case.
            const std::string host = c.host[0] == '.' ? "a" + std::to_string(i) + c.host : c.host;
            connect("b" + std::to_string(i), "bot", host, "10." + std::to_string(i) + ".7.1");
        }
        // Discards what the connects themselves produced, so that the lines read below come from
        // check_clones() alone.
        drain();
        check_clones();
        EXPECT_EQ(to_warn(), c.expected) << c.clients << c.host;
        // The periodic report goes to the opers only; nothing is sent to the channel or the
        // server.
        EXPECT_EQ(to_server(), lines{});
    }
}

TEST_F(DetectTest, PeriodicCheckRunsEveryMinuteFromTheEventTable) {
    int found = -1;
    for (int i = 0; i < EVENT_SLOTS; ++i) {
        const auto& e = state().events.slots[static_cast<std::size_t>(i)];
        // The name is tested before the string_view is built, because building one from a null
        // pointer is undefined.
        if (e.active == EVENT_YES && e.name && std::string_view(e.name) == "check_clones") found = i;
    }
    // Must stop the test when the event is missing, as -1 cast to an unsigned index would read far
    // outside the table.
    ASSERT_GE(found, 0);
    EXPECT_EQ(state().events.slots[static_cast<std::size_t>(found)].interval, 60);
    user_tables().checks = connect_checks{};
    for (int i = 0; i < 6; ++i) connect("b" + std::to_string(i), "bot", "a" + std::to_string(i) + ".example.org", "10.0.3.1");
    // Second 59 is one short of the interval and must stay quiet; at second 60 the event is due
    // and its report appears.
    at(59);
    run_events();
    EXPECT_EQ(to_warn(), lines{});
    at(60);
    run_events();
    EXPECT_EQ(to_warn(), (lines{"clones>  6 connections -- bot@*example.org {users}"}));
}

TEST_F(DetectTest, PeriodicCheckListsAGroupAgainOnlyWhenItGrewOrTenMinutesLater) {
    user_tables().checks = connect_checks{};
    // Client i gets a nick, host and address built from its number, so bot 3 is bot3 at
    // h3.example.org, 10.3.4.1. The exit notices below rebuild the same values and must stay in
    // step with this.
    auto join = [&](int i, const char* user, const char* domain) {
        connect(fmt::format("{}{}", user, i), user, fmt::format("h{}.{}", i, domain), fmt::format("10.{}.4.1", i));
    };
    for (int i = 0; i < 6; ++i) join(i, "bot", "example.org");
    for (int i = 0; i < 7; ++i) join(i, "drone", "example.net");
    drain();
    struct Step {
        std::time_t at;
        int joining;  // new "bot" clients before the check; -1: two leave
        lines expected;
    };
    // The clients persist from step to step. At 660 the drone group was last listed 600 seconds
    // ago and comes again, while the bots, listed at 180, are only 480 seconds old. At 720 two of
    // seven bots leave, and five is below the limit; at 780 six are listed as new, though seven
    // had been listed before.
    const Step steps[] = {
        {60, 0, {"clones>  7 connections -- drone@*example.net {users}", "clones>  6 connections -- bot@*example.org {users}"}},
        {120, 0, {"clones> 2 groups listed before and not grown left out"}},
        {180, 1, {"clones>  7 connections -- bot@*example.org {users}", "clones> 1 groups listed before and not grown left out"}},
        // Ten minutes after its listing the standing group comes again.
        {660, 0, {"clones>  7 connections -- drone@*example.net {users}", "clones> 1 groups listed before and not grown left out"}},
        // Below the size of a group it is forgotten; back at six it is new.
        {720, -1, {"clones> 1 groups listed before and not grown left out"}},
        {780, 1, {"clones>  6 connections -- bot@*example.org {users}", "clones> 1 groups listed before and not grown left out"}},
    };
    // Number of the next bot to join; 0 to 5 are already connected.
    int next = 6;
    for (const auto& step : steps) {
        if (step.joining > 0) join(next++, "bot", "example.org");
        if (step.joining < 0) {
            // The newest bots leave first: with next at 7, bot6 and then bot5 exit and next ends
            // at 5. The numbers stay without gaps, so the later join brings back bot5 and not a
            // nick still in use.
            for (int i = 0; i < 2; ++i, --next)
                notice(fmt::format("Client exiting: bot{} (bot@h{}.example.org) [Quit: bye] [10.{}.4.1]", next - 1,
                                   next - 1, next - 1));
        }
        at(step.at);
        check_clones();
        auto got = to_warn();
        // The order of groups follows the table; compare as sets but for the count line.
        std::sort(got.begin(), got.end());
        auto expected = step.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << step.at;
    }
}

// The report looks for the shortest stretch holding enough connects of one host, not at the host's
// whole history, and still gives the total beside it.
TEST_F(DetectTest, ClonesCommandFindsTheTightestBurst) {
    user_tables().checks = connect_checks{};
    struct Host {
        const char* host;
        std::vector<int> times;
    };
    // For late.example.com the connect at second 0 is far from the rest, so the burst runs from
    // 195 to 210: 3 connections in 15 seconds, 4 in total.
    const Host hosts[] = {
        {"two.example.com", {0, 1}},                  // too few
        {"burst.example.com", {0, 10, 20}},           // three in 20 seconds
        {"spread.example.com", {0, 100, 200, 300}},   // never more than one per 45 seconds
        {"late.example.com", {0, 195, 200, 210}},     // the last three in 15 seconds
    };
    int n = 0;
    for (const auto& h : hosts)
        for (int t : h.times) {
            // The clock goes back to 0 for each host in turn; within a host the times rise.
            at(t);
            ++n;
            connect("c" + std::to_string(n), "u", h.host, "10.0.0." + std::to_string(n));
        }
    PeerConnection asker(KIND_CHAT, FLAG_OPER | FLAG_REGISTERED);
    m_clones(*asker.conn, {});
    lines reply = lines_of(asker.received());
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], "Possible clonebots from the following hosts:");
    // The order of the hosts is not part of the rule, so the lines are sorted before comparing.
    // The heading is left out of the sort and must stay first.
    std::sort(reply.begin() + 1, reply.end());
    EXPECT_EQ(reply, (lines{
                         "Possible clonebots from the following hosts:",
                         "   3 connections in  15 seconds ( 4 total) from late.example.com",
                         "   3 connections in  20 seconds ( 3 total) from burst.example.com",
                     }));

    // Starts again from empty tables, or the bursts above would still be found. Two connects from
    // one host are too few, which leads to the line for an empty result.
    init_user_tables();
    connect("a", "u", "two.example.com", "10.0.0.1");
    connect("b", "u", "two.example.com", "10.0.0.2");
    report_clonebots(*asker.conn);
    EXPECT_EQ(lines_of(asker.received()), (lines{"No potential clonebots found."}));
}
