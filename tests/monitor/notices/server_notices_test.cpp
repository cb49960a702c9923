// Server notices of the hybrid 6/7 and ratbox shapes, fed as raw lines
// through the parser: what each oper audience receives, what goes to the
// server, the client tables and the logs.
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

// The four oper audiences the notice tests tell apart. `none` marks a notice that must leave all
// four silent.
enum class audience { warn, kills, spy, links, none };

// One row of the table below: a notice and the single line it may cause. Output to the plain
// audience or to the server cannot be expressed here, so notices that cause it have tests of their
// own further down.
struct ReportCase {
    const char* text;  // the notice after the "*** Notice -- " prefix
    audience to;
    // For `audience::none` this is an empty string that is not compared with anything.
    const char* line;  // what that audience receives
};

// Besides plain examples, the rows pin down how the fields are cut out. The nick `averylongnick15`
// comes back as `averylong`, nine characters, and a STATS request without a bracketed user@host is
// still reported, with `()` in its place. In the rows with forged text, the requester named must
// be the one after the real `requested by`, not the one inside the quoted mask.
const ReportCase report_cases[] = {
    {"LINKS '' requested by joe (joe@h.example.com) [irc.test]", audience::spy,
     "[LINKS by joe (joe@h.example.com)]"},
    {"STATS k requested by joe (joe@h.example.com) [irc.test]", audience::spy,
     "[STATS k requested by joe (joe@h.example.com)]"},
    {"STATS k requested by joe", audience::spy, "[STATS k requested by joe ()]"},
    // These servers' nicks have at most nine characters.
    {"LINKS '' requested by averylongnick15 (joe@h) [irc.test]", audience::spy, "[LINKS by averylong (joe@h)]"},
    {"STATS k requested by averylongnick15 (joe@h) [irc.test]", audience::spy,
     "[STATS k requested by averylong (joe@h)]"},
    {"motd requested by joe (joe@h) [irc.test]", audience::spy, "[MOTD requested by joe (joe@h) [irc.test]]"},
    {"info requested by joe (joe@h) [irc.test]", audience::spy, "[INFO requested by joe (joe@h)]"},
    {"joe is rehashing DNS", audience::spy, "*** joe is rehashing DNS"},
    {"joe is garbage collecting", audience::spy, "*** joe is garbage collecting"},
    {"Link with irc2.test[unknown@255.255.255.255] established: (TS) link", audience::links,
     "Link with irc2.test[unknown@255.255.255.255] established: (TS) link"},
    {"Received SQUIT irc2.test from joe (bye)", audience::links, "SQUIT for irc2.test from joe (bye)"},
    {"Server irc2.test split from irc.test", audience::links, "Server irc2.test split from irc.test"},
    {"Server irc2.test being introduced by irc.test", audience::links,
     "Server irc2.test being introduced by irc.test"},
    {"Possible Drone Flooder joe [joe@h] on irc.test target: #chan", audience::warn,
     "Possible drone flooder: joe!joe@h target: #chan"},
    {"Failed OPER attempt by joe (joe@h)", audience::warn, "*** Failed oper attempt by joe (joe@h)"},
    {"joe (joe@h.example.com) is now operator (O)", audience::warn,
     "*** joe (joe@h.example.com) has just become an irc operator (O)"},
    {"K-line active for joe[joe@h]", audience::kills, "*** Active for joe[joe@h]"},
    {"D-line active for joe[joe@10.0.0.1]", audience::kills, "*** Active for joe[joe@10.0.0.1]"},
    {"joe!joe@h on irc.test is requesting gline for [bad@bad.example.com] [spamming]", audience::kills,
     "GLINE for bad@bad.example.com requested by joe!joe@h [irc.test]: spamming"},
    {"joe!joe@h on irc.test has triggered gline for [bad@bad.example.com] [spamming]", audience::kills,
     "GLINE for bad@bad.example.com triggered by joe!joe@h: spamming"},
    {"joe is clearing temp klines", audience::kills, "*** joe is clearing temp klines"},
    {"joe is clearing G-lines", audience::kills, "*** joe is clearing g-lines"},
    // Ignored kinds and the order of the table: "User count off by" comes
    // before "User", which would otherwise take it.
    {"User count off by 3", audience::none, ""},
    {"Nick collision on joe", audience::none, ""},
    {"Idle time limit exceeded for joe", audience::none, ""},
    {"Something the table does not know", audience::none, ""},
    // Malformed: a required separator is missing.
    {"LINKS '' requested by", audience::none, ""},
    {"Received SQUIT irc2.test", audience::none, ""},
    {"info requested by joe (joe@h", audience::none, ""},
    {"Possible Drone Flooder joe [joe@h on irc.test target: #chan", audience::none, ""},
    {"K-line active for ", audience::none, ""},
    // A client's nick, user and host forge no report: the "/whois" notice
    // of a client named STATS or Server names what the client chose.
    {"STATS (~by@by.example.com) is doing a /whois on you.", audience::none, ""},
    {"LINKS 'requested by fake (u@forged.example.com) [x]' requested by amy (amy@a.example.com) [irc.test]",
     audience::spy, "[LINKS by amy (amy@a.example.com)]"},
    // The mask of a LINKS request is the client's text: no oper's notice.
    {"LINKS 'KILL message for victim. From boss Path: irc.test!boss (r)' requested by bo (bo@b.example.com) "
     "[irc.test]",
     audience::spy, "[LINKS by bo (bo@b.example.com)]"},
    {"LINKS 'is rehashing Server config file' requested by cy (cy@c.example.com) [irc.test]", audience::spy,
     "[LINKS by cy (cy@c.example.com)]"},
    {"STATS (~x@requested.by.example.com) is doing a /whois on you.", audience::none, ""},
    {"Server (~x@split.example.com) is doing a /whois on you.", audience::none, ""},
    {"Server (~x@being.introduced.example.com) is doing a /whois on you.", audience::none, ""},
    // Floods on other servers are theirs to handle.
    {"Possible Drone Flooder joe [joe@h] on irc2.test target: #chan", audience::none, ""},
    {"Flooder joe [joe@h] on irc2.test target: #chan", audience::none, ""},
};

}  // namespace

// Feeds all rows through one fixture and checks every audience after each, so a line that reaches
// a second audience fails as surely as a missing one.
TEST_F(DetectTest, EachNoticeReachesItsAudienceOnly) {
    for (const auto& c : report_cases) {
        // Output still waiting from the set-up or an earlier row would otherwise be counted
        // against this notice.
        drain();
        notice(c.text);
        // Reading an audience also takes its lines away, so each is read exactly once per row and
        // kept in a local for the comparisons.
        const auto warn = to_warn(), kills = to_kills(), spy = to_spy(), links = to_links();
        // For `none` the expected list is empty, not a list holding one empty line; the two would
        // compare unequal.
        const std::vector<std::string> expected = c.to == audience::none ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{c.line};
        EXPECT_EQ(warn, c.to == audience::warn ? expected : std::vector<std::string>{}) << c.text;
        EXPECT_EQ(kills, c.to == audience::kills ? expected : std::vector<std::string>{}) << c.text;
        EXPECT_EQ(spy, c.to == audience::spy ? expected : std::vector<std::string>{}) << c.text;
        EXPECT_EQ(links, c.to == audience::links ? expected : std::vector<std::string>{}) << c.text;
        // These two hold for every row, whatever its audience. A notice that makes the monitor
        // query the server or speak on the channel, such as a config rehash or a flood on
        // irc.test, therefore does not fit in the table.
        EXPECT_EQ(to_plain(), lines{}) << c.text;
        EXPECT_EQ(to_server(), lines{}) << c.text;
    }
}

// The sender of the NOTICE decides whether its text is analysed at all. The same LINKS text is
// sent by another server, by a client and then twice by the monitor's own server, so only the
// sender can explain the difference.
TEST_F(DetectTest, OnlyTheServersOwnNoticesAreAnalysed) {
    const std::string links = "LINKS '' requested by joe (joe@h.example.com) [irc.test]";
    from_server(":irc2.test NOTICE mon :*** Notice -- " + links);
    from_server(":joe!joe@h.example.com NOTICE mon :*** Notice -- " + links);
    EXPECT_EQ(to_spy(), lines{});
    // Server names compare without case, and the prefix is optional.
    from_server(":IRC.TEST NOTICE mon :" + links);
    // The prefix is in capitals here, and the report still comes out without it, so the prefix is
    // matched without regard to case.
    from_server(":irc.test NOTICE mon :*** NOTICE -- " + links);
    // Two identical lines, one for each accepted notice. The read above has already shown that the
    // two foreign ones gave none.
    EXPECT_EQ(to_spy(), (lines{"[LINKS by joe (joe@h.example.com)]", "[LINKS by joe (joe@h.example.com)]"}));
}

// Follows one client through its whole life, connect, rename and exit, and checks after each step
// that the record is found under the current nick only.
TEST_F(DetectTest, ConnectExitAndNickChangeKeepTheTables) {
    connect("joe", "~joe", "dial1.example.com", "10.1.2.3", "users", "Joe [the] User");
    ASSERT_EQ(clients(), 1u);
    // The pointer is used only until the rename below; after that the client is looked up again by
    // nick.
    const UserEntry* joe = client("joe");
    ASSERT_NE(joe, nullptr);
    EXPECT_EQ(joe->user.view(), "~joe");
    EXPECT_EQ(joe->host.view(), "dial1.example.com");
    EXPECT_EQ(joe->ip.view(), "10.1.2.3");
    EXPECT_EQ(joe->class_name.view(), "users");
    EXPECT_EQ(joe->gecos.view(), "Joe [the] User");  // up to the last "]"
    EXPECT_EQ(joe->connect_time, state().now);

    // The rename has to carry the user@host in brackets. MalformedClientNoticesChangeNothing shows
    // that without it, or with no `@` in it, the client keeps its old nick.
    notice("Nick change: From joe to joseph [~joe@dial1.example.com]");
    EXPECT_EQ(client("joe"), nullptr);
    ASSERT_NE(client("joseph"), nullptr);

    // The exit names the client by its new nick, so it succeeds only if the rename reached the
    // tables that removal goes through.
    notice("Client exiting: joseph (~joe@dial1.example.com) [Quit: bye] [10.1.2.3]");
    EXPECT_EQ(clients(), 0u);
    EXPECT_EQ(to_plain(), lines{});  // no removal errors
}

// The version in the server's 004 reply decides whether a gecos is kept: hybrid 7 and ratbox keep
// it, the hybrid 6 and u2.10 versions leave it empty. The inner brackets of `Real [x] Name` must
// survive where it is kept.
TEST_F(DetectTest, GecosOnlyFromServersThatSendIt) {
    struct Case {
        const char* version;  // as the server's 004 reply names it
        const char* gecos;
    };
    const Case cases[] = {
        {"2.8/hybrid-6.3.1", ""},
        {"hybrid-7.2.3", "Real [x] Name"},
        {"ircd-ratbox-2.2.9", "Real [x] Name"},
        {"u2.10.11", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Has to come before the connect notice, since the server kind it sets governs how that
        // notice is read.
        from_server(std::string(":irc.test 004 mon irc.test ") + c.version + " oiwszcrkfydnxbauglZCD biklmnopstveI");
        const std::string nick = "n" + std::to_string(n++);
        connect(nick, "u", "h" + nick + ".example.com", "10.9.9." + std::to_string(n), "users", "Real [x] Name");
        const UserEntry* e = client(nick);
        ASSERT_NE(e, nullptr) << c.version;
        EXPECT_EQ(e->gecos.view(), c.gecos) << c.version;
    }
}

TEST_F(DetectTest, MalformedClientNoticesChangeNothing) {
    const char* texts[] = {
        "Client connecting: joe (joe@h.example.com) [10.0.0.1] users [gecos]",  // no {class}
        "Client connecting: joe (joe@h.example.com [10.0.0.1] {users} [gecos]",  // unclosed
        "Client connecting: joe joe@h.example.com [10.0.0.1] {users} [gecos]",   // unbracketed
        "Client connecting: joe (joe@h.example.com) [10.0.0.1] {users} gecos",   // hybrid 7 gecos
        "Client connecting: joe",
        "Client connecting: ",
        "Nick change: From joe to joseph",
        "Nick change: From joe to joseph [joe.example.com]",
    };
    // A real `joe` must exist first. A rename taken by mistake would then lose him, and a connect
    // taken by mistake would raise the count to two; with empty tables the bad renames would have
    // nothing to change.
    connect("joe", "joe", "h.example.com", "10.0.0.1");
    ASSERT_EQ(clients(), 1u);
    drain();
    for (const char* text : texts) {
        notice(text);
        EXPECT_EQ(clients(), 1u) << text;
        EXPECT_NE(client("joe"), nullptr) << text;
    }
    // Both exits name a connected client, so only their shape can keep him in the tables: the
    // first has no bracketed reason or address, the second stops inside the reason.
    notice("Client exiting: joe (joe@h.example.com) Quit: bye");  // no [ip]
    notice("Client exiting: joe (joe@h.example.com) [Quit");
    EXPECT_EQ(clients(), 1u);
    // Silence here shows that the malformed notices were dropped before any removal was tried; an
    // exit that finds no client does write to the plain audience, as the next test shows.
    EXPECT_EQ(to_plain(), lines{});
    EXPECT_EQ(to_server(), lines{});
}

TEST_F(DetectTest, ExitOfAnUnknownClientIsReportedPerTable) {
    notice("Client exiting: ghost (g@nowhere.example.com) [Quit: x] [10.0.0.9]");
    // Four lines from a single notice, where the exit of a known client gives none.
    EXPECT_EQ(to_plain().size(), 4u);
}

// A kill is reported when its victim is in the client tables and its source is an oper. The victim
// is therefore connected first, while `stranger` never is.
TEST_F(DetectTest, KillsOfKnownClientsByOpersAreReported) {
    connect("victim", "v", "v.example.com", "10.0.0.5");
    drain();
    notice("Received KILL message for victim. From oper Path: irc.test!oper (go away)");
    // The reason is the text inside the final brackets, and the killer is the name after `From`,
    // not the path.
    EXPECT_EQ(to_kills(), (lines{"victim killed by oper: go away"}));
    EXPECT_NE(main_log().find("victim killed by oper: go away"), std::string::npos);
    // A server's kill, a stranger's and a malformed one are not reported.
    notice("Received KILL message for victim. From irc2.test Path: irc2.test (collision)");
    notice("Received KILL message for stranger. From oper Path: irc.test!oper (go away)");
    notice("Received KILL message for victim. From oper Path: irc.test!oper go away");
    // One read covers the three kills above, so a report from any of them would show up here.
    EXPECT_EQ(to_kills(), lines{});
}

TEST_F(DetectTest, KLineNoticesGoToTheKillsAudienceAndTheMainLog) {
    const std::string text = "joe added K-Line for [*@bad.example.com] [spam]";
    notice(text);
    // The notice is passed on word for word, unlike the kill report, which is composed from its
    // fields.
    EXPECT_EQ(to_kills(), lines{text});
    EXPECT_NE(main_log().find(text), std::string::npos);
}

TEST_F(DetectTest, RehashOfTheConfigReloadsTheUserlist) {
    notice("joe is rehashing Server config file");
    EXPECT_EQ(to_spy(), (lines{"*** joe is rehashing config file"}));
    EXPECT_EQ(to_server(), (lines{"STATS Y", "STATS O", "STATS I"}));
    notice("Got signal SIGHUP, reloading ircd conf. file");
    // The first three requests were taken by the read above, so these three come from the signal
    // notice alone.
    EXPECT_EQ(to_server(), (lines{"STATS Y", "STATS O", "STATS I"}));
    EXPECT_EQ(to_spy(), lines{});
}

// A testline is a question one chat has asked the server. The server's answer does not say who
// asked, so the monitor remembers the requester and the mask, and the next answer uses them up.
TEST_F(DetectTest, TestlineAnswersGoToTheAskingChatOnce) {
    PeerConnection asker(KIND_CHAT, FLAG_OPER | FLAG_REGISTERED);
    struct Case {
        const char* text;
        const char* answer;
    };
    // The mask in each reply is the one that was asked about, not one read from the notice: the
    // K-line row names user `joe`, yet the reply says `*@h.example.com`. The class comes from the
    // last bracket of the first row, and the K-line reason from the field labelled `pass`.
    const Case cases[] = {
        {"I-line mask [*@*] prefix [] name [x] host [*] port [0] class [users]",
         "*@h.example.com has access to class users"},
        {"K-line name [joe] host [h.example.com] pass [no spam] class [users]",
         "*@h.example.com has been K-lined: no spam"},
        {"No aconf found", "*@h.example.com does not have access"},
    };
    for (const auto& c : cases) {
        // Succeeds in every round only because the answer of the round before cleared the pending
        // request.
        ASSERT_TRUE(set_pending_testline(*asker.conn, "*@h.example.com"));
        // The refused request must not replace the first either: the answer below still names
        // `*@h.example.com`.
        EXPECT_FALSE(set_pending_testline(*asker.conn, "*@other"));  // one at a time
        notice(c.text);
        EXPECT_EQ(lines_of(asker.received()), lines{c.answer}) << c.text;
        // Answered and forgotten: the same notice again finds nothing pending.
        notice(c.text);
        EXPECT_EQ(lines_of(asker.received()), lines{}) << c.text;
    }
    EXPECT_EQ(to_plain(), lines{});
}

// A chat may go away before its answer comes. The pending request holds a pointer to that
// connection, so it has to be dropped along with it, or the answer would be written to a
// connection that no longer exists.
TEST_F(DetectTest, TestlineOfAClosedChatIsForgotten) {
    auto asker = std::make_unique<PeerConnection>(KIND_CHAT, FLAG_OPER);
    ASSERT_TRUE(set_pending_testline(*asker->conn, "*@h"));
    close_connection(*asker->conn);
    reap_closed_connections();
    notice("No aconf found");
    EXPECT_EQ(detection().testline.requester, nullptr);
    PeerConnection next(KIND_CHAT, FLAG_OPER);
    // Only one request can be pending at a time, so success here also proves that the old one no
    // longer blocks new ones.
    EXPECT_TRUE(set_pending_testline(*next.conn, "*@h2"));
}

TEST_F(DetectTest, StatsPRunsTheOperListForTheAsker) {
    // Static so that the lambda below can use it without a capture. It keeps its value between
    // runs of the test in one process, which is why it is cleared first.
    static std::string asked;
    asked.clear();
    // Puts a recorder in place of the operator report, so the test sees which nick it is run for.
    detection().stats_p_report = [](std::string_view nick) { asked = nick; };
    notice("STATS p requested by joe (joe@h.example.com) [irc.test]");
    EXPECT_EQ(asked, "joe");
    notice("STATS k requested by ann (ann@h.example.com) [irc.test]");
    // Still `joe`: had the hook run for the STATS k request, it would now hold `ann`.
    EXPECT_EQ(asked, "joe");
}

// The counterpart of the irc2.test rows in `report_cases`: the same notice naming the monitored
// server gives a warning and also goes to the flood action. With the default action nothing is
// done to the client, but the violation is announced both to the warn audience and on the channel.
TEST_F(DetectTest, FloodersOnTheMonitoredServerAreWarnedAndActedOn) {
    notice("Flooder joe [joe@h.example.com] on irc.test target: #chan");
    EXPECT_EQ(to_warn(), (lines{"*** Flooder joe (joe@h.example.com) target: #chan",
                                       "*** flood violation from joe (joe@h.example.com): No actions taken"}));
    EXPECT_EQ(to_server(),
                (lines{"PRIVMSG #mon :*** flood violation from joe (joe@h.example.com): No actions taken"}));
}

TEST_F(DetectTest, SpambotsTakeTheSpamAction) {
    // Without a method set here the notice would not lead to a KLINE. The reason in the expected
    // command is not in the notice; it belongs to the action.
    detection().actions[ACTION_SPAM].method = METHOD_KLINE;
    notice("User joe (joe@h.example.com) is a possible spambot");
    EXPECT_EQ(to_server(), (lines{"KLINE joe@h.example.com :Spamming is prohibited"}));
    notice("User joe (joe@h.example.com) is flooding");  // neither jupe nor spambot
    notice("User joe joe@h.example.com is a possible spambot");
    // Covers both notices above: one has the right shape but another complaint, the other has the
    // complaint but no brackets round the user@host.
    EXPECT_EQ(to_server(), lines{});
}

// Failures are keyed by user and host without regard to case; the nick plays no part. `joe` and
// `joe2` therefore share one record with a count of 2, which also shows that both spellings of the
// notice are recognised.
TEST_F(DetectTest, UnauthorisedConnectionsAreCountedPerUserHost) {
    notice("Unauthorized client connection from joe[joe@h.example.com] [10.0.0.1] on [irc.test/6667].");
    notice("Unauthorised client connection from joe2[JOE@H.example.com] [10.0.0.1] on [irc.test/6667].");
    notice("Unauthorized client connection from ann[~ann@a.example.com] [10.0.0.2] on [irc.test/6667].");
    notice("Unauthorized client connection from nobracket");
    auto failures = failures_by_recency();
    // Four notices, two records: the first two merge, and the one without a bracket is dropped.
    ASSERT_EQ(failures.size(), 2u);
    // The most recent failure comes first. The merged record keeps the user as first seen, `joe`,
    // not `JOE`.
    EXPECT_EQ(failures.front().user, "~ann");
    EXPECT_EQ(failures.back().user, "joe");
    EXPECT_EQ(failures.back().count, 2);
    // A nickname holding "[" is split at the "[" before the ident's "~".
    notice("Unauthorized client connection from a[b[~x@x.example.com] [10.0.0.3] on [irc.test/6667].");
    // The list is fetched again because the earlier one does not show the new failure.
    failures = failures_by_recency();
    EXPECT_EQ(failures.front().user, "~x");
    EXPECT_EQ(failures.front().host, "x.example.com");
}

TEST_F(DetectTest, BannedMonitorWritesTheErrorLog) {
    // A ban ends the process, so the notice is handled in a child and the test program survives to
    // look at the results.
    const pid_t pid = fork();
    if (pid == 0) {
        notice("*** Banned: go away");
        _exit(0);  // not reached when the monitor exits as it should
    }
    int status = 0;
    // Waiting for the child first means that everything it wrote is there before the checks below
    // read it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Tells the intended exit from a return out of `notice`, which would give status 0 through the
    // `_exit` above.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // The child inherited the open connections, so the parent can read here what the child sent.
    EXPECT_EQ(to_plain(), (lines{"I am banned from irc.test.  Exiting.."}));
    EXPECT_NE(file(ERROR_LOG).find("onservnotice Banned from server.  Exiting."), std::string::npos);
}

// Needs no fixture, since classification depends only on the dialect and the text. Text that no
// entry matches gives the same kind as an entry to be ignored, so `User count off by 2` proves the
// table's order by not coming out as NOTICE_USER.
TEST(NoticeTable, FirstMatchingEntryDecides) {
    struct Case {
        const char* text;
        notice_kind kind;
    };
    const Case cases[] = {
        {"Client connecting: x", NOTICE_CONNECT},
        {"Client exiting: x", NOTICE_EXIT},
        {"Unauthorised client connection from x", NOTICE_UNAUTHORIZED},
        {"User count off by 2", NOTICE_IGNORE},
        {"Oper count off by 2", NOTICE_IGNORE},
        {"User joe (x@y) is a possible spambot", NOTICE_USER},
        {"Flooder joe", NOTICE_FLOODER},
        {"Possible Drone Flooder joe", NOTICE_DRONE},
        {"*** Banned: x", NOTICE_BANNED},
        {"Quaratined nick [x]", NOTICE_QUARANTINE},
        {"G-line active for x", NOTICE_ACTIVE},
        {"client connecting: x", NOTICE_IGNORE},  // case matters
        {"Client connecting:", NOTICE_IGNORE},    // the whole entry text must match
        {"", NOTICE_IGNORE},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_notice(hybrid_dialect, c.text), c.kind) << c.text;
}

namespace {

/// A dialect of another shape: "New client nick user@host ip class".
bool new_client(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    std::vector<std::string_view> words;
    // A missing space is clamped to the end of the text, so the last word is taken and `pos` then
    // passes the size and ends the loop. The `<=` lets a trailing space yield an empty last word,
    // which spoils the count of six instead of being overlooked.
    for (std::size_t pos = 0; pos <= text.size();) {
        const auto end = std::min(text.find(' ', pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (words.size() != 6) return false;
    const auto at = words[3].find('@');
    if (at == std::string_view::npos) return false;
    // Filled in only after both checks have passed, so a rejected notice leaves `out` as it was.
    out.event = notice_event::client_connect;
    out.nick = words[2];
    out.user = words[3].substr(0, at);
    out.host = words[3].substr(at + 1);
    out.ip = words[4];
    out.class_name = words[5];
    return true;
}

constexpr notice_entry other_table[] = {{"New client ", NOTICE_CONNECT}};
constexpr kind_rule other_kinds[] = {{NOTICE_CONNECT, new_client}};
// The text is classified through the table, and the kind found there selects the function that
// reads the fields. The empty braces mean this dialect has no substring rules.
const notice_dialect other_dialect{"other", "-- ", other_table, {}, other_kinds};

}  // namespace

// Shows that a dialect is only data: a new table and field rule are enough for another server's
// notices to reach the existing client tables and clone check.
TEST_F(DetectTest, AnotherDialectFeedsTheSameDetectors) {
    // The hybrid dialect does not know this shape...
    const auto hybrid = parse_notice(hybrid_dialect, "New client joe joe@h.example.com 10.0.0.1 users", state().server);
    // Text that no entry knows still gives a result, an ignored event. An empty result is kept for
    // known notices whose fields do not parse, as with the broken one at the end of this test.
    ASSERT_TRUE(hybrid);
    EXPECT_TRUE(hybrid->event == notice_event::ignored);
    // ...another dialect's table and field rules do, and the same clone
    // check answers the burst.
    for (int i = 1; i <= 3; ++i) {
        const auto parsed = parse_notice(
            other_dialect, fmt::format("-- New client c{} u{}@h.example.com 10.{}.0.1 users", i, i, i), state().server);
        ASSERT_TRUE(parsed);
        // Hands over the parsed fields directly, without the sender check and the choice of
        // dialect that come with a raw line.
        apply_notice(*parsed);
    }
    EXPECT_EQ(clients(), 3u);
    const auto warn = to_warn();
    ASSERT_FALSE(warn.empty());
    // The three clients share a host but have different users and addresses, so the host is what
    // ties them together. The interval is 0 because the monitor's clock does not move during the
    // loop.
    EXPECT_EQ(warn[0], "Possible clones from h.example.com detected: 3 connects in 0 seconds");
    // Only three words, so `new_client` refuses it.
    EXPECT_FALSE(parse_notice(other_dialect, "-- New client broken", state().server));
    EXPECT_EQ(&dialect_for(server_kind{true, 7}), &hybrid_dialect);
    EXPECT_EQ(&dialect_for(server_kind{true, 6}), &hybrid_dialect);
}

// Runs every substring rule on both hybrid versions. Such a rule looks for its words anywhere in a
// notice, and a gecos or quit reason is free text, so a client could otherwise forge a kill or a
// K-line through it.
TEST_F(DetectTest, ClientTextCannotPassForTheServersOwnNotices) {
    // A client puts each substring rule's words, shaped as a whole notice
    // (a kill of a known client included), in its gecos and its quit reason.
    for (const int version : {6, 7}) {
        for (const substring_rule& rule : hybrid_dialect.substrings) {
            const std::string fake = "boss " + std::string(rule.needle) + " [*@*] victim. From boss Path: p (r)";
            const std::string what = std::to_string(version) + ": " + fake;
            // Each round starts from empty tables, so that the counts of two and then one client
            // hold every time.
            init_user_tables();
            state().server = server_kind{true, version};
            connect("victim", "~vic", "v.example.com", "10.0.0.9");
            PeerConnection asker(KIND_CHAT, FLAG_OPER);
            // A pending testline lets a forged answer show itself: it would be sent to this chat
            // and use up the request.
            ASSERT_TRUE(set_pending_testline(*asker.conn, "*@t.example.com"));
            // Connecting the victim may have produced output of its own, which must not be blamed
            // on the forged text.
            drain();

            connect("joe", "~joe", "j.example.com", "10.0.0.5", "users", fake);
            const UserEntry* joe = client("joe");
            ASSERT_NE(joe, nullptr) << what;
            EXPECT_EQ(joe->host.view(), "j.example.com") << what;
            // Version 6 keeps no gecos. Version 7 keeps the forged text as plain data, cut to its
            // first 54 characters.
            EXPECT_EQ(joe->gecos.view(), version > 6 ? fake.substr(0, 54) : "") << what;
            EXPECT_EQ(clients(), 2u) << what;

            notice("Client exiting: joe (~joe@j.example.com) [" + fake + "] [10.0.0.5]");
            EXPECT_EQ(client("joe"), nullptr) << what;
            // The forged kill names this client, who must outlast the exit of the one that forged
            // it.
            ASSERT_NE(client("victim"), nullptr) << what;
            EXPECT_EQ(clients(), 1u) << what;

            // Nobody heard of a kill, a k-line, a rehash or an operator, and
            // the testline still waits for the server's answer.
            for (const auto& heard : {to_warn(), to_kills(), to_spy(), to_links(), to_plain(), to_server()})
                EXPECT_EQ(heard, lines{}) << what;
            EXPECT_EQ(asker.received(), "") << what;
            // The request must still belong to this very connection, not merely have sent no
            // answer.
            EXPECT_EQ(detection().testline.requester, asker.conn) << what;
            EXPECT_EQ(main_log(), "") << what;
            // `asker` is destroyed at the end of the round, so its request has to go first. It
            // would also make the next round's request fail, as only one may be pending.
            clear_pending_testline();
        }
    }
    // The same words from the server itself are still its notices.
    notice("boss KILL message for victim. From boss Path: p (r)");
    // Relies on the victim left in the tables by the last round. That this kill is reported shows
    // the silence above came from where the words stood, not from the words themselves.
    EXPECT_EQ(to_kills(), (lines{"victim killed by boss: r"}));
}

// An entry that is a single word could also be a client's nickname at the start of a notice, as in
// the `/whois` rows of `report_cases`. A second word, or characters no nickname may hold, rules
// that out.
TEST(NoticeTable, OnlyEntriesThatNoNicknameCanBeginAreTrustedFirst) {
    struct Case {
        std::string_view entry;
        bool nickname_could_begin;
    };
    const Case cases[] = {
        {"User", true},     {"Server", true},         {"Flooder", true},
        {"LINKS ", true},   {"STATS ", true},         {"Client connecting: ", false},
        {"Got signal", false}, {"Nick change:", false}, {"*** Banned: ", false},
        {"Link with", false},
    };
    for (const auto& c : cases) EXPECT_EQ(nickname_could_begin(c.entry), c.nickname_could_begin) << c.entry;
    // Every entry of both tables with a second word is trusted.
    for (const notice_dialect* d : {&hybrid_dialect, &hybrid8_dialect}) {
        for (const notice_entry& e : d->table) {
            // True only when something follows the first space. `LINKS ` has its space at index 5
            // of 6 and is skipped, as is `User`, which has none, while `Link with` is checked.
            if (e.text.find(' ') < e.text.size() - 1) {
                EXPECT_FALSE(nickname_could_begin(e.text)) << e.text;
            }
        }
    }
}
