// The `.actions` and `.action` commands: listing, showing and changing
// the action table.
#include <gtest/gtest.h>

#include "monitor/commands/action_commands.hpp"
#include "monitor/detect/actions.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;

namespace {

/// The reply of `.actions` with these words to a chat with `flags`.
lines run_actions(std::vector<std::string> words, user_flags flags = FLAG_OPER | FLAG_REGISTERED) {
    PeerConnection chat(KIND_CHAT, flags);
    m_actions(*chat.conn, words);
    return lines_of(chat.received());
}

}  // namespace

TEST_F(DetectTest, ActionsListingAndChanges) {
    const lines listing = run_actions({".actions"});
    ASSERT_EQ(listing.size(), 10u);
    EXPECT_EQ(listing[0], "Listing actions..");
    EXPECT_EQ(listing[1], "cflood action: ircwarn dccwarn, reason 'Connection flooding'");
    EXPECT_EQ(listing[9], "jupe action: ircwarn dccwarn, reason 'Repeated attempts to join juped channels'");

    EXPECT_EQ(run_actions({".actions", "CLONE"}), (lines{"clone action: ircwarn dccwarn, reason 'Clones are prohibited'"}));
    EXPECT_EQ(run_actions({".actions", "nosuch"}), (lines{"No matching action found"}));

    struct Case {
        std::vector<std::string> words;
        const char* reply;
    };
    const Case changes[] = {
        {{".action", "clone", "kline", "dccwarn"}, "clone action now: dccwarn kline, reason 'Clones are prohibited'"},
        {{".action", "flood", "tkline", "30", "Go", "away", "now"}, "flood action now: tkline 30, reason 'Go away now'"},
        {{".action", "link", "45", "KLINE", "ircwarn", "60", "x"}, "link action now: ircwarn kline 45, reason '60 x'"},
        {{".action", "spam", "tkline", "0"}, "spam action now: tkline, reason '0'"},
        {{".action", "nflood", "Nothing", "but", "reason"}, "nflood action now: , reason 'Nothing but reason'"},
    };
    for (const auto& c : changes) EXPECT_EQ(run_actions(c.words), (lines{c.reply})) << c.reply;
    // The 0 that became the reason leaves the time at 0, which the first
    // use turns into an hour.
    handle_action(ACTION_SPAM, "joe", "joe", "h.example.com", std::nullopt, std::nullopt);
    EXPECT_EQ(to_server(), (lines{"KLINE 60 joe@h.example.com :0"}));
    EXPECT_EQ(action_at(ACTION_SPAM)->ktime, 60);
    EXPECT_EQ(run_actions({".actions", "spam"}), (lines{"spam action: tkline 60, reason '0'"}));

    // An unknown action is ignored without a reply; an unregistered
    // speaker may only look.
    EXPECT_EQ(run_actions({".action", "nosuch", "kline"}), lines{});
    EXPECT_EQ(run_actions({".actions", "clone", "dline"}, FLAG_OPER), (lines{"You have not registered"}));
    EXPECT_EQ(action_at(ACTION_CLONE)->method, METHOD_DCCWARN | METHOD_KLINE);
    EXPECT_EQ(run_actions({".actions"}, FLAG_OPER).size(), 10u);
    EXPECT_EQ(run_actions({".action", "clone", "dline"}, FLAG_ADMIN),
              (lines{"clone action now: dline, reason 'Clones are prohibited'"}));
}
