// The flood and abuse trackers driven by server notices: rejections, link
// looking, juped-channel joins, nick floods and the failures list (the
// `.failures` command: tests/monitor/commands/detection_commands_test.cpp).
#include <gtest/gtest.h>

#include "monitor/detect/actions.hpp"
#include "monitor/detect/trackers.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;

namespace {

/// What a chat of a registered oper receives for a command handler.
template <class F>
lines reply_of(F&& run) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER | FLAG_REGISTERED);
    run(*chat.conn);
    return lines_of(chat.received());
}

}  // namespace

TEST_F(DetectTest, RejectionsFloodAfterFourWithinTwentySeconds) {
    struct Case {
        const char* notice;
        const char* reason;
    };
    const Case cases[] = {
        {"I-line is full for joe[joe@h.example.com] (10.0.0.1).", "I line full"},
        {"Too many on IP for joe[joe@h.example.com] (10.0.0.1)", "Too many on IP"},
        {"X-line Rejecting [bad gecos] joe[joe@h.example.com]", "X-Line rejections"},
        {"Invalid username: joe[joe@h.example.com]", "Invalid user@host"},
        {"Quaratined nick : joe[joe@h.example.com]", "Quarantined nick"},
    };
    std::time_t t = 0;
    for (const auto& c : cases) {
        detection().rejections.clear();
        drain();
        const std::string warning =
            fmt::format("*** cflood violation ({}) from joe (joe@h.example.com): No actions taken", c.reason);
        for (int i = 1; i <= 4; ++i) {
            at(t += 2);
            notice(c.notice);
        }
        EXPECT_EQ(to_warn(), lines{}) << c.notice;
        at(t += 2);
        notice(c.notice);
        EXPECT_EQ(to_warn(), (lines{warning})) << c.notice;
        at(t += 2);
        notice(c.notice);  // the slot stays: the sixth acts again
        EXPECT_EQ(to_warn(), (lines{warning})) << c.notice;
        t += 30;
    }
}

TEST_F(DetectTest, RejectionWindowAndAddress) {
    detection().actions[ACTION_CFLOOD].method = METHOD_DLINE;
    const std::string text = "I-line is full for joe[joe@h.example.com] (10.0.0.1).";
    for (int i = 0; i < 5; ++i) {
        at(i * 4);  // the fifth, 16 seconds after the first
        notice(text);
    }
    EXPECT_EQ(to_server(), (lines{"DLINE 10.0.0.1 :Connection flooding"}));
    // Past the 20 seconds from the first the count starts again at one.
    at(21);
    notice(text);
    EXPECT_EQ(to_server(), lines{});
    const rejection_slot* slot = detection().rejections.find(user_host_key("joe", "h.example.com"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->count, 1);
}

TEST_F(DetectTest, MalformedRejectionsCountForNothing) {
    for (const char* text : {"I-line is full for joe [joe@h.example.com] (10.0.0.1).",  // space before bracket
                             "I-line is full for joe[joe.h.example.com] (10.0.0.1).",   // no @
                             "I-line is full for joe[joe@h.example.com (10.0.0.1).",    // unclosed
                             "I-line is full for joe", "X-line Rejecting"})
        notice(text);
    EXPECT_EQ(detection().rejections.size(), 0u);
}

TEST_F(DetectTest, RejectionTrackerKeepsEveryClientOfAStorm) {
    detection().actions[ACTION_CFLOOD].method = METHOD_KLINE;
    // A storm of refused clients within the window: every one is tracked...
    auto rejected = [](int i) {
        return "Too many on IP for n" + std::to_string(i) + "[u" + std::to_string(i) + "@h" + std::to_string(i) +
               ".example.com] (10.0.0.1)";
    };
    for (int i = 0; i < 2000; ++i) notice(rejected(i));
    EXPECT_EQ(detection().rejections.size(), 2000u);
    // ...so the one that goes on is caught on its fifth rejection.
    for (int k = 0; k < 3; ++k) notice(rejected(1999));
    EXPECT_EQ(to_server(), lines{});
    notice(rejected(1999));
    EXPECT_EQ(to_server(), (lines{"KLINE *u1999@h1999.example.com :Connection flooding"}));
    // Slots past the window are freed by the next rejection of another client.
    at(21);
    notice("Too many on IP for late[late@h.example.com] (10.0.0.1)");
    EXPECT_EQ(detection().rejections.size(), 1u);
    EXPECT_NE(detection().rejections.find(user_host_key("late", "h.example.com")), nullptr);
}

TEST_F(DetectTest, LinkLookingFiresOnTheFourthAndFreesTheSlot) {
    detection().actions[ACTION_LINK].method = METHOD_KLINE | METHOD_DCCWARN;
    const std::string text = "LINKS '' requested by joe (joe@h.example.com) [irc.test]";
    for (int i = 0; i < 3; ++i) {
        at(i * 240);  // each exactly at the limit after the previous
        notice(text);
    }
    EXPECT_EQ(to_server(), lines{});
    at(3 * 240);
    notice(text);
    EXPECT_EQ(to_server(), (lines{"KLINE *joe@h.example.com :Link looking is prohibited"}));
    EXPECT_EQ(to_warn(), (lines{"*** link violation from joe (joe@h.example.com): Permanent k-line of *joe@h.example.com"}));
    // A fifth starts over.
    for (int i = 0; i < 3; ++i) notice(text);
    EXPECT_EQ(to_server(), lines{});
    // A gap over 240 seconds resets the count: three more are not enough.
    at(2000);
    for (int i = 0; i < 3; ++i) notice(text);
    EXPECT_EQ(to_server(), lines{});
    notice(text);
    EXPECT_EQ(to_server(), (lines{"KLINE *joe@h.example.com :Link looking is prohibited"}));
}

TEST_F(DetectTest, LinkLookersAndJupeJoinersOfAStormAreAllTracked) {
    detection().actions[ACTION_LINK].method = METHOD_KLINE;
    detection().actions[ACTION_JUPE].method = METHOD_KLINE;
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        notice("LINKS '' requested by l" + n + " (l" + n + "@h" + n + ".example.com) [irc.test]");
        notice("User j" + n + " (j" + n + "@h" + n + ".example.com) is attempting to join locally juped channel #j");
    }
    EXPECT_EQ(detection().links.size(), 500u);
    EXPECT_EQ(detection().jupes.size(), 500u);
    EXPECT_EQ(to_server(), lines{});
    for (int k = 0; k < 3; ++k) notice("LINKS '' requested by l7 (l7@h7.example.com) [irc.test]");
    for (int k = 0; k < 2; ++k)
        notice("User j9 (j9@h9.example.com) is attempting to join locally juped channel #j");
    EXPECT_EQ(to_server(), (lines{"KLINE *l7@h7.example.com :Link looking is prohibited",
                                  "KLINE *j9@h9.example.com :Repeated attempts to join juped channels"}));
}

TEST_F(DetectTest, JupedChannelJoinsFireOnTheThird) {
    const std::string text = "User joe (joe@h.example.com) is attempting to join locally juped channel #juped";
    at(0);
    notice(text);
    at(61);  // too late: starts over
    notice(text);
    at(100);
    notice(text);
    EXPECT_EQ(to_warn(), lines{});
    at(160);
    notice(text);
    EXPECT_EQ(to_warn(), (lines{"*** jupe violation (#juped) from joe (joe@h.example.com): No actions taken"}));
    notice("User joe (joe@h.example.com) is attempting to join locally juped channel ");
    EXPECT_EQ(detection().jupes.size(), 0u);  // fired and freed; the malformed one counted nothing
}

TEST_F(DetectTest, NickFloodIsReportedOnce) {
    detection().actions[ACTION_NFLOOD].method = METHOD_KLINE;
    connect("n0", "joe", "h.example.com", "10.0.0.1");
    drain();
    for (int i = 1; i <= 5; ++i) {
        at(i * 2);
        notice(fmt::format("Nick change: From n{} to n{} [joe@h.example.com]", i - 1, i));
    }
    EXPECT_EQ(to_warn(), (lines{"nick flood joe@h.example.com (n5) 5 in 8 seconds (12:00:10)"}));
    EXPECT_EQ(to_server(), (lines{"KLINE *joe@h.example.com :Nick flooding is prohibited"}));
    EXPECT_NE(main_log().find("nick flood joe@h.example.com (n5) 5 in 8 seconds (20240314)"), std::string::npos);
    ASSERT_NE(client("n5"), nullptr);  // the tables follow the changes
    at(11);
    notice("Nick change: From n5 to n6 [joe@h.example.com]");
    EXPECT_EQ(to_warn(), lines{});
    EXPECT_EQ(to_server(), lines{});
}

TEST_F(DetectTest, NickFloodCountDecays) {
    for (int i = 0; i < 4; ++i) {
        at(i);
        notice(fmt::format("Nick change: From a{} to a{} [joe@h.example.com]", i, i + 1));
    }
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"user: joe@h.example.com (a4) 4 in 3"}));
    at(38);  // 35 seconds after the last: three tens off, then one on
    notice("Nick change: From a4 to a5 [JOE@h.example.com]");
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"user: joe@h.example.com (a5) 2 in 38"}));
    // The report shows the decayed count: 20 seconds later one is left.
    at(58);
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"No nick flooders found"}));
    // ...and leaves the count as it was: ten seconds after 38 the report
    // shows 1, and a change at 49 still decays only once from 38.
    at(48);
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"No nick flooders found"}));
    at(49);
    notice("Nick change: From a5 to a6 [joe@h.example.com]");
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"user: joe@h.example.com (a6) 2 in 49"}));
    // Ten quiet seconds per change take the count to nothing: the next
    // change begins a new count.
    at(100);
    notice("Nick change: From a6 to a7 [joe@h.example.com]");
    at(101);
    notice("Nick change: From a7 to a8 [joe@h.example.com]");
    EXPECT_EQ(reply_of(report_nick_flooders), (lines{"user: joe@h.example.com (a8) 2 in 1"}));
    clear_nick_flood();
    EXPECT_TRUE(detection().nick_floods.empty());
}

TEST_F(DetectTest, OtherClientsNeverWearDownANickFlooder) {
    detection().actions[ACTION_NFLOOD].method = METHOD_KLINE;
    for (int i = 0; i < 4; ++i) {
        at(i);
        notice(fmt::format("Nick change: From f{} to f{} [~fl@fl.example.com]", i, i + 1));
    }
    // Four other clients change nicks 10 to 13 seconds after the flooder's
    // latest change.
    for (int i = 0; i < 4; ++i) {
        at(13 + i);
        notice(fmt::format("Nick change: From o{} to p{} [~o{}@o.example.com]", i, i, i));
    }
    drain();
    // One ten lost since the flooder's own change at 3, then two more changes.
    at(16);
    notice("Nick change: From f4 to f5 [~fl@fl.example.com]");
    at(17);
    notice("Nick change: From f5 to f6 [~fl@fl.example.com]");
    EXPECT_EQ(to_warn(), (lines{"nick flood ~fl@fl.example.com (f6) 5 in 17 seconds (12:00:17)"}));
    EXPECT_EQ(to_server(), (lines{"KLINE ~*@fl.example.com :Nick flooding is prohibited"}));
}

TEST_F(DetectTest, ANickFlooderTakingADepartedClientsNickIsBannedByItsOwnHost) {
    detection().actions[ACTION_NFLOOD].method = METHOD_KLINE;
    // A client the tables still hold under that nick (its exit was missed).
    add_client("gone", "~sp", "spoofed.example.com", "127.0.0.55");
    drain();
    for (int i = 0; i < 4; ++i) {
        at(i);
        notice(fmt::format("Nick change: From f{} to f{} [~fl@fl.example.com]", i, i + 1));
    }
    at(4);
    notice("Nick change: From f4 to gone [~fl@fl.example.com]");
    EXPECT_EQ(to_server(), (lines{"KLINE ~*@fl.example.com :Nick flooding is prohibited"}));
}

TEST_F(DetectTest, NickFloodTableIsClearedWhenTheMonitorOpersUp) {
    notice("Nick change: From a to b [joe@h.example.com]");
    ASSERT_EQ(detection().nick_floods.size(), 1u);
    oper_up_and_join();
    EXPECT_TRUE(detection().nick_floods.empty());
}

TEST_F(DetectTest, TrackersFoundPastTheirWindowBeginANewOne) {
    detection().actions[ACTION_CFLOOD].method = METHOD_KLINE;
    detection().actions[ACTION_RCLONE].method = METHOD_KLINE;
    // One rejection long ago, then a burst of the same user@host and nobody else.
    at(0);
    notice("Too many on IP for joe[joe@h.example.com] (10.0.0.1)");
    std::vector<int> fired_at;
    for (int t = 100; t <= 107; ++t) {
        at(t);
        notice("Too many on IP for joe[joe@h.example.com] (10.0.0.1)");
        if (!to_server().empty()) fired_at.push_back(t);
    }
    EXPECT_EQ(fired_at, (std::vector<int>{103, 104, 105, 106, 107}));  // the window restarts at one
    // One connect long ago, then seven from that host and no other new one.
    at(200);
    check_reconnect_clones("r.example.com", "10.0.0.9");
    fired_at.clear();
    for (int t = 301; t <= 307; ++t) {
        at(t);
        check_reconnect_clones("r.example.com", "10.0.0.9");
        if (!to_server().empty()) fired_at.push_back(t);
    }
    EXPECT_EQ(fired_at, (std::vector<int>{306}));  // the sixth; the seventh starts a new slot
}

TEST_F(DetectTest, AStormOfFailuresStaysWithinTheCapDroppingTheLeastRecentlyCounted) {
    failure_index small(3);
    std::swap(detection().failures, small);
    std::time_t t = 0;
    for (const char* user : {"a", "b", "c"}) {
        at(++t);
        count_failure(user, "h.example.com");
    }
    at(++t);
    count_failure("a", "h.example.com");  // a is counted again: b is now the least recent
    at(++t);
    count_failure("d", "h.example.com");
    std::vector<std::string> users;
    for (const auto& r : failures_by_recency()) users.push_back(r.user);
    EXPECT_EQ(users, (std::vector<std::string>{"d", "a", "c"}));
    EXPECT_EQ(detection().failures.size(), 3u);
    // A user@host counted again and again keeps the index's notes in proportion.
    for (int i = 0; i < 10000; ++i) {
        at(t + i / 100);
        count_failure("a", "h.example.com");
    }
    EXPECT_LE(detection().failures.notes(), 2 * detection().failures.size() + 65);
    EXPECT_EQ(failures_by_recency().front().count, 10002);
}

