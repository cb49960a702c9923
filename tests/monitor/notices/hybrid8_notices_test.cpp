// Server notices of hybrid 8, in the shapes that server sends, fed as raw
// lines through the parser: the same detectors, audiences and texts as the
// hybrid 7 notices, read from the changed shapes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "monitor/detect/actions.hpp"
#include "monitor/notices/server_notices.hpp"
#include "monitor/detect/trackers.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using detect_test::lines_of;
using monitor_test::PeerConnection;
using lines = std::vector<std::string>;

namespace {

// Fixture for a monitor attached to a hybrid 8 server. A test feeds raw notices in, then reads
// what reached each audience. The readers inherited from DetectTest serve the other audiences, and
// the connection added here receives wallops traffic.
class Hybrid8Notices : public DetectTest {
protected:
    // The base set-up goes first, so that the server kind and the extra connection are laid over
    // the state it prepares. Version 8 is what selects the hybrid 8 notice table; one test below
    // sets 7 instead and the same shapes stop being understood.
    void SetUp() override {
        DetectTest::SetUp();
        state().server = server_kind{true, 8};
        // PeerConnection marks a KIND_CHAT connection as trusted, so this stands for an oper's
        // chat that asked for wallops.
        wallops_ = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER | FLAG_WALLOPS);
    }
    // Reading empties the socket, so a second call returns only lines sent since the first. Keep
    // the result in a variable if it is checked more than once.
    std::vector<std::string> to_wallops() { return lines_of(wallops_->received()); }

    /// A "Client connecting" notice of the hybrid 8 shape, with its UID.
    void connect8(const std::string& nick, const std::string& user, const std::string& ip,
                  const std::string& gecos = "real name", const std::string& uid = "0TSAAAAAQ") {
        notice("Client connecting: " + nick + " (" + user + "@" + ip + ") [" + ip + "] {users} [" + gecos +
               "] <" + uid + ">");
    }
    /// Runs `body` in a child and returns its exit status (-1 when it did
    /// not exit normally).
    template <class F>
    int exit_status_of(F body) {
        // The child works on a copy of the monitor state, so changes that `body` makes there are
        // not seen by the test. Sockets and files are shared, however, so the test can still read
        // afterwards what the child sent or logged.
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            // Reached only when `body` returns, so status 0 means the monitor chose to go on.
            // _exit skips exit handlers and keeps the child from running on into the rest of the
            // test program.
            _exit(0);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        // Only the low eight bits of an exit status survive, so exit(-1) in the child is seen here
        // as 255.
        return WEXITSTATUS(status);
    }

    // Held by pointer because it can be made only after the base set-up, and PeerConnection cannot
    // be copied. Its destructor closes the test's end of the pair only; the monitor's end belongs
    // to the connection slot.
    std::unique_ptr<PeerConnection> wallops_;
};

// Who should see a notice. Apart from `none`, each value has its own reader in the table test;
// `none` means that no connection gets a line.
enum class audience { warn, kills, spy, links, wallops, none };

// One notice and the single line it should produce. `line` is not looked at when `to` is `none`.
struct ReportCase {
    const char* text;  // the notice after the "*** Notice -- " prefix, unless it has its own
    audience to;
    const char* line;
};

// Some notices are passed on as they came and others are rewritten: LINKS loses the trailing
// [irc.test] while MOTD keeps it. The long nicks check that names of 15 and 24 characters are not
// cut. The rows for `none` matter as much as the others, because they catch a pattern that has
// become too loose, such as one that accepts a space between nick and bracket.
const ReportCase report_cases[] = {
    {"LINKS requested by looker (~look@127.0.0.2) [irc.test]", audience::spy,
     "[LINKS by looker (~look@127.0.0.2)]"},
    {"LINKS requested by averylongnickname_looker (~look@127.0.0.2) [irc.test]", audience::spy,
     "[LINKS by averylongnickname_looker (~look@127.0.0.2)]"},
    {"STATS p requested by averylongnick15 (~look@127.0.0.2) [irc.test]", audience::spy,
     "[STATS p requested by averylongnick15 (~look@127.0.0.2)]"},
    {"MOTD requested by looker (~look@127.0.0.2) [irc.test]", audience::spy,
     "[MOTD requested by looker (~look@127.0.0.2) [irc.test]]"},
    {"INFO requested by looker (~look@127.0.0.2) [irc.test]", audience::spy,
     "[INFO requested by looker (~look@127.0.0.2)]"},
    {"mon!~mon@127.0.0.1{monitor} is rehashing DNS", audience::spy, "*** mon is rehashing DNS"},
    {"mon!~mon@127.0.0.1{monitor} is now an operator", audience::warn,
     "*** mon (~mon@127.0.0.1) has just become an irc operator {monitor}"},
    {"Possible Join Flooder jn17[~jn@127.0.0.12] on irc.test target: #joinflood", audience::warn,
     "Possible join flooder: jn17!~jn@127.0.0.12 target: #joinflood"},
    {"Failed OPER attempt as monitor by wouldbe[~wb@127.0.0.2] - password mismatch", audience::warn,
     "*** Failed oper attempt by wouldbe (~wb@127.0.0.2) as monitor - password mismatch"},
    {"Failed OPER attempt as nosuch by wouldbe[~wb@127.0.0.2] - no operator {} block", audience::warn,
     "*** Failed oper attempt by wouldbe (~wb@127.0.0.2) as nosuch - no operator {} block"},
    {"mon!~mon@127.0.0.1{monitor} added D-Line for [127.0.0.6] [r (2026-12-22T10:00:00+0000)]", audience::kills,
     "mon!~mon@127.0.0.1{monitor} added D-Line for [127.0.0.6] [r (2026-12-22T10:00:00+0000)]"},
    {"mon!~mon@127.0.0.1{monitor} added K-Line for [*@127.0.0.3] [Clones are prohibited]", audience::kills,
     "mon!~mon@127.0.0.1{monitor} added K-Line for [*@127.0.0.3] [Clones are prohibited]"},
    {"mon!~mon@127.0.0.1{monitor} has removed the K-Line for: [*@127.0.0.3]", audience::kills,
     "mon!~mon@127.0.0.1{monitor} has removed the K-Line for: [*@127.0.0.3]"},
    {"Temporary K-line for [*@127.0.0.45] expired", audience::kills, "Temporary K-line for [*@127.0.0.45] expired"},
    {"Temporary D-line for [*@127.0.0.46] expired", audience::kills, "Temporary D-line for [*@127.0.0.46] expired"},
    {"K-line active for klvic[~klv@127.0.0.3]", audience::kills, "*** Active for klvic[~klv@127.0.0.3]"},
    {"Received SQUIT irc2.test from mon!~mon@127.0.0.1{monitor} (squit by the oper)", audience::links,
     "SQUIT for irc2.test from mon!~mon@127.0.0.1{monitor} (squit by the oper)"},
    {"Server irc2.test split from irc.test", audience::links, "Server irc2.test split from irc.test"},
    {"*** LocOps -- from mon: (mon) hello opers", audience::wallops, "LOCOPS mon -> (mon) hello opers"},
    {"*** Global -- from boss: network news", audience::wallops, "OPERWALL boss -> network news"},
    // Understood and not reported.
    {"KLINE over-ruled for mon[~mon@127.0.0.1], client is kline_exempt", audience::none, ""},
    {"STATS (~by@by.example.com) is doing a /whois on you", audience::none, ""},
    {"Server (~x@split.example.com) is doing a /whois on you", audience::none, ""},
    {"Temporary K-line for [*@127.0.0.45] changed", audience::none, ""},
    {"Rejecting client connection from joe[~j@127.0.0.2]: some other reason", audience::none, ""},
    // Floods on other servers, and malformed shapes.
    {"Possible Join Flooder jn17[~jn@127.0.0.12] on irc2.test target: #joinflood", audience::none, ""},
    {"Possible Join Flooder jn17 [~jn@127.0.0.12] on irc.test target: #joinflood", audience::none, ""},
    {"*** LocOps -- from mon", audience::none, ""},
    {"nobang{monitor} is now an operator", audience::none, ""},
};

}  // namespace

// Checks both halves of the routing: the right audience gets exactly one line, and the others, the
// plain connection and the server get nothing.
TEST_F(Hybrid8Notices, EachNoticeReachesItsAudienceOnly) {
    for (const auto& c : report_cases) {
        // Leftovers from the row before would be counted against this one. The wallops connection
        // belongs to this fixture, so it is emptied separately.
        drain();
        wallops_->received();
        const std::string text = c.text;
        // notice() puts "*** Notice -- " in front of its text. LocOps and Global texts bring their
        // own "*** " start, so they go in as a whole raw line instead.
        if (text.starts_with("*** ")) from_server(":irc.test NOTICE * :" + text);
        else notice(text);
        // A silent row expects an empty list, not a list holding one empty string.
        const lines expected = c.to == audience::none ? lines{} : lines{c.line};
        EXPECT_EQ(to_warn(), c.to == audience::warn ? expected : lines{}) << c.text;
        EXPECT_EQ(to_kills(), c.to == audience::kills ? expected : lines{}) << c.text;
        EXPECT_EQ(to_spy(), c.to == audience::spy ? expected : lines{}) << c.text;
        EXPECT_EQ(to_links(), c.to == audience::links ? expected : lines{}) << c.text;
        EXPECT_EQ(to_wallops(), c.to == audience::wallops ? expected : lines{}) << c.text;
        EXPECT_EQ(to_plain(), lines{}) << c.text;
        EXPECT_EQ(to_server(), lines{}) << c.text;
    }
}

// Follows one client through connect, nick change and exit, with a long nick and bracketed free
// text at both ends.
TEST_F(Hybrid8Notices, ConnectExitAndNickChangeKeepTheTables) {
    const std::string nick = "averylongnickname_ofthirty_ch";  // 29 characters
    // The notice ends in "[Joe [the] Smith] <0TSAAAAAQ>", so a parser that stopped at the first
    // closing bracket would store "Joe [the".
    connect8(nick, "~joe", "127.0.0.2", "Joe [the] Smith");
    const UserEntry* e = client(nick);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->user.view(), "~joe");
    EXPECT_EQ(e->host.view(), "127.0.0.2");
    EXPECT_EQ(e->ip.view(), "127.0.0.2");
    EXPECT_EQ(e->class_name.view(), "users");
    EXPECT_EQ(e->gecos.view(), "Joe [the] Smith");  // the UID after it is not part of it
    EXPECT_EQ(e->uid.view(), "0TSAAAAAQ");

    notice("Nick change: From " + nick + " to anotherlongnickname_fifteen [~joe@127.0.0.2]");
    // The record must move to the new nick, not be copied: a leftover under the old nick would
    // never be matched by the exit below.
    EXPECT_EQ(client(nick), nullptr);
    ASSERT_NE(client("anotherlongnickname_fifteen"), nullptr);

    // The address comes before the reason, which may hold brackets itself.
    notice("Client exiting: anotherlongnickname_fifteen (~joe@127.0.0.2) [127.0.0.2] "
           "[Clones are prohibited [mon] (2026-12-22T10:00:00+0000)]");
    EXPECT_EQ(clients(), 0u);
    EXPECT_EQ(to_plain(), lines{});  // no "Error removing" lines
}

TEST_F(Hybrid8Notices, ASpoofedClientListedByTraceLeavesNoRecordWhenItQuits) {
    // The server lists a spoofed client under its spoof, and names its real
    // host in the exit (the nick change shows the spoof again).
    state().link.trace_in_progress = true;
    // Both clients show the same user and spoofed host and differ only in nick and address, so
    // user@host alone cannot tell which of them leaves.
    from_server(":irc.test 205 mon User users spoofy[~sp@spoofed.example.com] (127.0.0.55) 0 0");
    from_server(":irc.test 205 mon User users other[~sp@spoofed.example.com] (127.0.0.56) 0 0");
    from_server(":irc.test 209 mon Class users 2");
    ASSERT_EQ(clients(), 2u);
    notice("Nick change: From spoofy to spoofy2 [~sp@spoofed.example.com]");
    notice("Client exiting: spoofy2 (~sp@127.0.0.55) [127.0.0.55] [Quit: ]");
    EXPECT_EQ(to_plain(), lines{});  // no "Error removing" lines
    ASSERT_EQ(clients(), 1u);
    EXPECT_NE(client("other"), nullptr);
    // Each client is filed in four tables. One node left in each shows that the spoofed client
    // went from all of them, and that the other client's entries were not taken by mistake.
    for (table_id id : {USER_TABLE, HOST_TABLE, DOMAIN_TABLE, IP_TABLE}) EXPECT_EQ(table(id).node_count, 1u) << id;
    // The exit of a client never seen still says so, one line per table.
    notice("Client exiting: ghost (~g@127.0.0.57) [127.0.0.57] [Quit: ]");
    // Four lines, one for each of the tables checked above.
    EXPECT_EQ(to_plain().size(), 4u);
}

// Covers records that outlive their client because no exit matched them. Nicks are unique on the
// network, so a nick being taken proves that the older holder has gone.
TEST_F(Hybrid8Notices, ARecordNoExitMatchedGoesWhenItsNickIsTaken) {
    state().link.trace_in_progress = true;
    from_server(":irc.test 205 mon User users gone[~g@spoofed.example.com] (127.0.0.60) 0 0");
    from_server(":irc.test 205 mon User users left[~l@spoofed.example.com] (127.0.0.61) 0 0");
    from_server(":irc.test 209 mon Class users 2");
    // A new client takes the first nick (ASCII case ignored), another
    // client changes to the second.
    connect8("GONE", "~new", "127.0.0.62", "new", "0TSAAAAAQ");
    connect8("changer", "~c", "127.0.0.63", "changer", "0TSAAAAAR");
    notice("Nick change: From changer to left [~c@127.0.0.63]");
    // Four records were made in all; "gone" gave way to "GONE", and the traced "left" gave way to
    // the client that changed its nick.
    ASSERT_EQ(clients(), 2u);
    EXPECT_EQ(client("gone"), nullptr);
    ASSERT_NE(client("GONE"), nullptr);
    EXPECT_EQ(client("GONE")->user.view(), "~new");
    ASSERT_NE(client("left"), nullptr);
    EXPECT_EQ(client("left")->user.view(), "~c");
    // find_user_by_nick ignores case, whereas client() wants the exact spelling, which is why
    // "gone" finds nothing above although "GONE" is there.
    EXPECT_EQ(find_user_by_nick("Left"), client("left"));
    EXPECT_EQ(to_plain(), lines{});
    // An exit that carries a client id finds the record by it alone.
    UserEntry exit{};
    // Nick, user and host fit neither remaining record. Only the id matches, and it is that of
    // "GONE"; "left" carries 0TSAAAAAR and must stay.
    exit.nick.assign("someone");
    exit.user.assign("~x");
    exit.host.assign("elsewhere.example.com");
    exit.uid.assign("0TSAAAAAQ");
    remove_user(exit);
    EXPECT_EQ(client("GONE"), nullptr);
    EXPECT_EQ(clients(), 1u);
    EXPECT_EQ(to_plain(), lines{});
}

// One IPv6 address can be spelled in many ways, and the exit may not use the spelling of the
// connect. Records are found again only if both are brought to one form first.
TEST_F(Hybrid8Notices, Ipv6ClientsKeepOneAddressFormFromConnectToExit) {
    // The longest address text there is, in a form the exit does not repeat.
    const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    // Capitals and a needless zero group: the stored address becomes 2001:db8:1:2::a, while the
    // host keeps the server's spelling.
    connect8("v6", "~v6", "2001:DB8:1:2:0::a");
    connect8("lz", "~lz", "0::1");
    connect8("big", "~big", longest);
    const UserEntry* v6 = client("v6");
    ASSERT_NE(v6, nullptr);
    EXPECT_EQ(v6->host.view(), "2001:DB8:1:2:0::a");  // the host is shown as the server wrote it
    EXPECT_EQ(v6->ip.view(), "2001:db8:1:2::a");
    // The network key is the first 64 bits, that is the four groups 2001:db8:1:2, with the rest
    // cleared.
    EXPECT_EQ(v6->ip_class.view(), "2001:db8:1:2::/64");
    ASSERT_NE(client("lz"), nullptr);
    EXPECT_EQ(client("lz")->ip.view(), "::1");
    ASSERT_NE(client("big"), nullptr);
    EXPECT_EQ(client("big")->ip.view(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");

    notice("Nick change: From v6 to v6b [~v6@2001:DB8:1:2:0::a]");
    ASSERT_NE(client("v6b"), nullptr);
    // The bracketed address is now written out in full, 2001:db8:1:2:0:0:0:a, and must reduce to
    // the form stored at the connect.
    notice("Client exiting: v6b (~v6@2001:DB8:1:2:0::a) [2001:db8:1:2:0:0:0:a] [Quit: bye]");
    notice("Client exiting: lz (~lz@0::1) [::1] [Quit: bye]");
    notice("Client exiting: big (~big@" + longest + ") [ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff] [Quit: bye]");
    EXPECT_EQ(clients(), 0u);
    EXPECT_EQ(to_plain(), lines{});  // no "Error removing" lines: the network keys agreed
}

// Real names and quit reasons are chosen by users and may contain the wording of other notices.
// The kind of a notice must be settled by its fixed parts, or a user could fake a K-line or oper
// report.
TEST_F(Hybrid8Notices, ClientTextCannotPassForAnotherNotice) {
    connect8("joe", "~joe", "127.0.0.2", "added K-Line for [*@*] KILL message for x. From y Path: z (r)");
    ASSERT_NE(client("joe"), nullptr);
    EXPECT_EQ(to_kills(), lines{});
    notice("Client exiting: joe (~joe@127.0.0.2) [127.0.0.2] [Quit: boss is rehashing now is now an operator]");
    EXPECT_EQ(clients(), 0u);
    EXPECT_EQ(to_spy(), lines{});
    EXPECT_EQ(to_warn(), lines{});
    EXPECT_EQ(to_server(), lines{});
}

// A kill is reported only for a victim the tables hold, so the client has to connect first.
TEST_F(Hybrid8Notices, KillsNameTheVictimBeforeItsUserHost) {
    connect8("victim", "~vic", "127.0.0.13");
    // The reason contains brackets of its own. It runs from the first opening bracket after the
    // path to the last closing one, giving "you are killed (requested by boss)".
    notice("Received KILL message for victim!~vic@127.0.0.13[irc.test]. From mon Path: irc.test "
           "(you are killed (requested by boss))");
    EXPECT_EQ(to_kills(), (lines{"victim killed by mon: you are killed (requested by boss)"}));
    EXPECT_NE(main_log().find("victim killed by mon: you are killed (requested by boss)"), std::string::npos);
    // Kills of clients the tables do not hold, and kills by servers, are not reported.
    notice("Received KILL message for other!~o@127.0.0.14[irc.test]. From mon Path: irc.test (x)");
    notice("Received KILL message for victim!~vic@127.0.0.13[irc.test]. From irc.test Path: irc.test (x)");
    EXPECT_EQ(to_kills(), lines{});
}

TEST_F(Hybrid8Notices, FloodersOnTheMonitoredServerTakeTheFloodAction) {
    // With the method set to K-line, the action shows up as a command to the server that the test
    // can read.
    detection().actions[ACTION_FLOOD].method = METHOD_KLINE;
    notice("Possible Flooder flooder[~fld@127.0.0.8] on irc.test target: target");
    // Kept in a variable because reading empties the socket. Only the first line is fixed here;
    // the action may add further lines after it.
    const auto warn = to_warn();
    ASSERT_FALSE(warn.empty());
    EXPECT_EQ(warn.front(), "*** Flooder flooder (~fld@127.0.0.8) target: target");
    const auto sent = to_server();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("KLINE ")) << sent[0];
    EXPECT_NE(sent[0].find("127.0.0.8"), std::string::npos) << sent[0];
    // The same flooder reported for irc2.test causes neither a warning nor a K-line, since only
    // floods on the monitored server count.
    notice("Possible Flooder flooder[~fld@127.0.0.8] on irc2.test target: target");
    EXPECT_EQ(to_warn(), lines{});
    EXPECT_EQ(to_server(), lines{});
}

// Three differently worded rejections must all reach the same tracker under the key made from user
// and host. "Not authorized" rejections go to the failures list as well as being checked for their
// count.
TEST_F(Hybrid8Notices, RejectionsFeedTheConnectFloodTrackerAndTheFailuresList) {
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        // Empty unless the notice gives the address in brackets of its own, as only the X-line
        // text does.
        const char* ip;
    };
    const Case cases[] = {
        {"Rejecting client connection from tinytwo[~t2@127.0.0.2]: too many connections on IP", "~t2",
         "127.0.0.2", ""},
        {"X-line Rejecting [i am xlined here] [X-lined for tests], user xlined[~xl@127.0.0.3] [127.0.0.3]", "~xl",
         "127.0.0.3", "127.0.0.3"},
        {"Invalid username: baduser2 (~a.b.c.d@127.0.0.4)", "~a.b.c.d", "127.0.0.4", ""},
    };
    for (const auto& c : cases) {
        // Each row starts with empty trackers, so that its count begins at zero and exactly one
        // slot is expected. The reset also clears the actions, so they are set up again before the
        // method is chosen.
        detection() = detection_state{};
        init_actions();
        detection().actions[ACTION_CFLOOD].method = METHOD_KLINE;
        drain();
        // Four rejections stay below the limit and must leave the server alone; they are recorded
        // all the same.
        for (int i = 0; i < 4; ++i) notice(c.text);
        ASSERT_EQ(detection().rejections.size(), 1u) << c.text;
        const rejection_slot* slot = detection().rejections.find(user_host_key(c.user, c.host));
        ASSERT_NE(slot, nullptr) << c.text;
        EXPECT_EQ(slot->user, c.user) << c.text;
        EXPECT_EQ(slot->ip, c.ip) << c.text;
        EXPECT_EQ(to_server(), lines{}) << c.text;
        notice(c.text);  // the fifth within the window acts
        const auto sent = to_server();
        ASSERT_EQ(sent.size(), 1u) << c.text;
        EXPECT_TRUE(sent[0].starts_with("KLINE ")) << sent[0];
        EXPECT_NE(sent[0].find(c.host), std::string::npos) << sent[0];
    }
    notice("Rejecting client connection from unauth[ua@127.200.0.1]: not authorized");
    notice("Rejecting client connection from unauth2[ua@127.200.0.1]: not authorized");
    const auto failures = failures_by_recency();
    // Two nicks with the same user and host make one entry with a count of 2, so the nick is not
    // part of what identifies a failure.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().user, "ua");
    EXPECT_EQ(failures.front().host, "127.200.0.1");
    EXPECT_EQ(failures.front().count, 2);
}

TEST_F(Hybrid8Notices, ReservedChannelsFeedTheJupeTracker) {
    detection().actions[ACTION_JUPE].method = METHOD_KLINE;
    // Two forbidden joins are remembered under user and host but cause no action; the third one,
    // below, does.
    for (int i = 0; i < 2; ++i) notice("Forbidding reserved channel #juped from user okaynick[~rn@127.0.0.2]");
    EXPECT_EQ(to_server(), lines{});
    EXPECT_NE(detection().jupes.find(user_host_key("~rn", "127.0.0.2")), nullptr);
    notice("Forbidding reserved channel #juped from user okaynick[~rn@127.0.0.2]");
    const auto sent = to_server();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("KLINE ")) << sent[0];
    // Reserved nicks are not channel joins.
    notice("Forbidding reserved nick badnick1 from user [unknown@127.0.0.2]");
    EXPECT_EQ(to_server(), lines{});
}

// The limit is reached by the renaming of a single client, whose nick differs each time, so the
// changes must be counted by something other than the nick.
TEST_F(Hybrid8Notices, FiveQuickNickChangesAreANickFlood) {
    connect8("n0", "~nk", "127.0.0.2");
    for (int i = 0; i < 5; ++i) {
        // The changes fall at 0, 2, 4, 6 and 8 seconds, hence "5 in 8 seconds". The report names
        // the last nick, n5.
        at(i * 2);
        notice("Nick change: From n" + std::to_string(i) + " to n" + std::to_string(i + 1) + " [~nk@127.0.0.2]");
    }
    const auto warn = to_warn();
    ASSERT_FALSE(warn.empty());
    EXPECT_TRUE(warn.front().starts_with("nick flood ~nk@127.0.0.2 (n5) 5 in 8 seconds")) << warn.front();
}

TEST_F(Hybrid8Notices, HybridSevenServersKeepTheirOwnDialect) {
    // Only the version differs from the other tests, so the silence below comes from the choice of
    // notice table.
    state().server = server_kind{true, 7};
    // Shapes that only hybrid 8 sends mean nothing to the hybrid 7 table.
    notice("Possible Flooder flooder[~fld@127.0.0.8] on irc.test target: target");
    notice("Rejecting client connection from tinytwo[~t2@127.0.0.2]: too many connections on IP");
    EXPECT_EQ(to_warn(), lines{});
    EXPECT_EQ(detection().rejections.size(), 0u);
}

TEST_F(Hybrid8Notices, DLinedErrorEndsTheMonitor) {
    // The ban makes the monitor exit, which would end the test program too; hence the child
    // process.
    EXPECT_EQ(exit_status_of([&] { from_server("ERROR :You have been D-lined."); }), 255);
    // Written by the child and read here through the shared socket. The error log below is
    // likewise read after the child has gone.
    EXPECT_EQ(to_plain(), (lines{"I am banned from irc.test.  Exiting.."}));
    EXPECT_NE(file(ERROR_LOG).find("onservnotice Banned from server.  Exiting."), std::string::npos);
    // On the first connection the server has not said what it is yet.
    state().server = server_kind{};
    // With no name learned from the server, the message falls back to the configured host,
    // 127.0.0.1.
    state().link.server_name.clear();
    state().config.server_host = "127.0.0.1";
    EXPECT_EQ(exit_status_of([&] { from_server("ERROR :You have been D-lined."); }), 255);
    EXPECT_EQ(to_plain(), (lines{"I am banned from 127.0.0.1.  Exiting.."}));
    // Other errors are not a ban.
    EXPECT_EQ(exit_status_of([&] { from_server("ERROR :You have been warned."); }), 0);
}

TEST_F(Hybrid8Notices, BanNoticeCountsBeforeTheWelcome) {
    // An empty server name is the state before the welcome, when the sender cannot yet be compared
    // with a known name.
    state().link.server_name.clear();
    state().config.server_host = "127.0.0.1";
    // A user's notice is never the server's ban, welcome or not.
    EXPECT_EQ(exit_status_of([&] { from_server(":joe!~j@h NOTICE mon :*** Banned: r"); }), 0);
    // A server's notice that is not a ban must not end the monitor either, even at this early
    // stage.
    EXPECT_EQ(exit_status_of([&] { from_server(":irc.test NOTICE mon :*** Notice -- Client exiting: x"); }), 0);
    EXPECT_EQ(exit_status_of([&] { from_server(":irc.test NOTICE klretry :*** Banned: r (2026-12-22)"); }), 255);
    // A single line for three children: the first two sent nothing, and only the real ban was
    // announced.
    EXPECT_EQ(to_plain(), (lines{"I am banned from 127.0.0.1.  Exiting.."}));
}
