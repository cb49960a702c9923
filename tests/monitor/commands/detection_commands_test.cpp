// The detectors' commands: `.failures` and its minimum.
#include <gtest/gtest.h>

#include "monitor/commands/detection_commands.hpp"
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

TEST_F(DetectTest, FailuresReport) {
    const auto failures = [](std::vector<std::string> words) {
        return reply_of([&](connection& c) { m_failures(c, words); });
    };
    EXPECT_EQ(failures({".failures", "0"}), (lines{"Usage: .failures [min failures]"}));
    EXPECT_EQ(failures({".failures", "-3"}), (lines{"Usage: .failures [min failures]"}));
    EXPECT_EQ(failures({".failures"}), (lines{"No userhosts have 7 or more rejections."}));
    for (int i = 0; i < 3; ++i) count_failure("a", "a.example.com");
    for (int i = 0; i < 5; ++i) count_failure("", "noident.example.com");
    for (int i = 0; i < 3; ++i) count_failure("b", "b.example.com");
    count_failure("A", "A.EXAMPLE.COM");  // the same as a@a.example.com: 4, and to the front
    EXPECT_EQ(failures({".failures", "3"}), (lines{
                                                "Userhosts with most connect rejections:",
                                                "     5 rejections: <UNKNOWN>@noident.example.com",
                                                "     4 rejections: a@a.example.com",
                                                "     3 rejections: b@b.example.com",
                                            }));
    // Counts are restored after the report.
    EXPECT_EQ(failures({".failures", "5"}), (lines{"Userhosts with most connect rejections:",
                                                   "     5 rejections: <UNKNOWN>@noident.example.com"}));
    // A userlist reload empties the list.
    reload_userlist();
    EXPECT_TRUE(detection().failures.empty());
}
