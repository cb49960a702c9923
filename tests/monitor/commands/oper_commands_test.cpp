// The oper commands: usage texts and access levels, the listings (with
// their empty cases), help files and topics, the testline rule and the
// server's 421, and the STATS p oper list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/oper_commands.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/detect/trackers.hpp"
#include "tests/monitor/commands/linked_chat_fixture.hpp"
#include "tests/monitor/parser_fixture.hpp"

using monitor_test::Chat;
using monitor_test::LinkedChatTest;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

constexpr user_flags REGISTERED_OPER = FLAG_OPER | FLAG_REGISTERED;
constexpr user_flags ADMIN_OPER = FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN;
/// Where the descriptions of the command list in help/help begin.
constexpr std::size_t HELP_LIST_COLUMN = 23;

/// The lines of a file of the working directory.
Lines file_lines(const fs::path& path) {
    // A file that cannot be opened yields an empty vector rather than an error, so tests that
    // compare against the result first assert that it is not empty.
    Lines out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

/// Every name in the command table.
std::vector<std::string> table_names() {
    // Walks the chain of every bucket through its next pointers, so the names come in bucket
    // order, not sorted. A name held twice by the table would also appear twice here.
    std::vector<std::string> names;
    for (const dcc_command* head : commands().buckets)
        for (const dcc_command* e = head; e; e = e->next) names.emplace_back(e->name);
    return names;
}

}  // namespace

// Each command is typed bare, as a single word, by a chat whose flags are sufficient for it. The
// reply is therefore the complaint about the arguments and not an access refusal, and nothing may
// reach the server.
TEST_F(LinkedChatTest, WordCountsBelowTheRowsMinimumAnswerTheUsageAndSendNothing) {
    struct Case {
        const char* typed;
        user_flags flags;
        const char* reply;
    };
    // `.disconnect` needs ADMIN_OPER here, because a registered oper without admin rights is
    // refused, as the access test below shows. `.locops` answers with a sentence of its own
    // instead of a `Usage:` line.
    const Case cases[] = {
        {".testline", REGISTERED_OPER, "Usage: .testline <mask>"},
        {".op", REGISTERED_OPER, "Usage: .op <nick>"},
        {".locops", REGISTERED_OPER, "Really, it would help if you said something"},
        {".disconnect", ADMIN_OPER, "Usage: .disconnect <nick>"},
    };
    for (const auto& c : cases) {
        Chat chat("alice", c.flags, "~alice", "127.0.0.2", "alice");
        chat.type(c.typed);
        EXPECT_EQ(chat.lines(), Lines{c.reply}) << c.typed;
        EXPECT_EQ(to_server(), Lines{}) << c.typed;
    }
}

// Types every command twice, first as an unregistered oper and then as a registered one without
// admin rights. `.die` and `.restart` are marked as needing both levels, so neither chat gets past
// the refusal.
TEST_F(LinkedChatTest, AccessLevelsOfTheRows) {
    const std::string not_registered = "You have not registered";
    const std::string not_admin = "Only authorized admins may use this command";
    struct Case {
        const char* typed;
        bool needs_registration;
        bool needs_admin;
    };
    // Commands that would end the test process or its chat are checked only
    // for their refusals.
    const Case cases[] = {
        {".opers", true, false},      {".exemptions", true, false}, {".exempts", true, false},
        {".testline x", true, false}, {".op x", true, false},       {".cycle", true, false},
        {".locops x", true, false},   {".trace", true, false},      {".disconnect x", true, true},
        {".save", true, true},        {".rehash", true, true},      {".die", true, true},
        {".restart", true, true},     {".connections", false, false}, {".whom", false, false},
        {".who", false, false},       {".uptime", false, false},    {".info", false, false},
        {".help ?", false, false},    {".motd", false, false},
    };
    for (const auto& c : cases) {
        Chat unregistered("anon", FLAG_OPER);
        unregistered.type(c.typed);
        const Lines got = unregistered.lines();
        // For an open command only the absence of a refusal is checked, not the wording, so the
        // table need not follow each listing's text. An empty answer also fails, and testing for
        // it first keeps front() off an empty vector.
        if (c.needs_registration) EXPECT_EQ(got, Lines{not_registered}) << c.typed;
        else EXPECT_FALSE(got.empty() || got.front() == not_registered) << c.typed;

        Chat registered("reg", REGISTERED_OPER, "~reg", "127.0.0.3", "reg");
        registered.type(c.typed);
        const Lines reg_got = registered.lines();
        // Here an empty answer is accepted, because commands such as `.opers` with no entries or
        // `.op x` tell the speaker nothing when they succeed.
        if (c.needs_admin) EXPECT_EQ(reg_got, Lines{not_admin}) << c.typed;
        else EXPECT_TRUE(reg_got.empty() || (reg_got.front() != not_admin && reg_got.front() != not_registered))
            << c.typed;
        // The registered chat's `.testline x` leaves a pending test, and other commands may have
        // queued lines for the server. Both are dropped so that no case affects the next.
        clear_pending_testline();
        to_server();
    }
}

// Entries are listed in the order they were added, each as name, mask and flag letters. An empty
// list gives no line at all, not even a message.
TEST_F(LinkedChatTest, OpersListsEveryEntryWithItsFlagTextAndNothingWhenEmpty) {
    Chat chat("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    chat.type(".opers");
    EXPECT_EQ(chat.lines(), Lines{});

    ASSERT_TRUE(add_oper_entry("~al*", "*.0.0.2", "alice", "$1$x", "MK"));
    ASSERT_TRUE(add_oper_entry("*", "127.0.0.9", "srvop", "", ""));  // learned from STATS O
    ASSERT_TRUE(add_oper_entry("*", "2001:db8::/32", "dave", "$1$y", ""));
    // The flags are set on the stored entry itself, after it was created with "MK". Its text then
    // grows from `OMK` to `OMKwp`, with the two added flags in lower case at the end.
    state().users.opers[0].flags |= FLAG_WARN | FLAG_PARTYLINE;
    chat.type(".opers");
    // A mask that holds ":" is shown in brackets, as the userlist writes it.
    EXPECT_EQ(chat.lines(), (Lines{"(alice) ~al*@*.0.0.2 OMKwp", "(srvop) *@127.0.0.9 O", "(dave) [*@2001:db8::/32] O"}));
}

// A chat with no flags may use this listing, and sees itself and the other established chat in it.
// The connection of KIND_PENDING has a nick but must not show up.
TEST_F(LinkedChatTest, ConnectionsListsEstablishedChatsWithTheirIdleTime) {
    const std::time_t start = state().now;
    Chat alice("alice", REGISTERED_OPER | FLAG_KLINE, "~alice", "127.0.0.2", "alice");
    Chat guest("guest", 0, "~g", "10.0.0.7");
    monitor_test::PeerConnection pending(KIND_PENDING);  // an offer nobody took yet
    pending.conn->nick = "later";
    // Idle time is the distance from last_activity to state().now, so moving the stamp back 30
    // seconds gives `idle: 30` without any waiting.
    alice.conn().last_activity = start - 30;
    guest.conn().last_activity = start - 5;
    for (const char* typed : {".connections", ".whom", ".who"}) {
        guest.type(typed);
        // A chat with a registration name shows two names around a slash, while guest, which has
        // none, shows just one. Guest also appears with `O` although its flags are 0. The extra
        // parentheses keep the comma between the two strings from splitting the macro's arguments.
        EXPECT_EQ(guest.lines(), (Lines{"alice/alice OK (~alice@127.0.0.2) is connected - idle: 30",
                                        "guest O (~g@10.0.0.7) is connected - idle: 5"}))
            << typed;
    }
}

// The newest entry comes first: in the second half the line loaded last is got[0] and the one
// loaded before it is got[1].
TEST_F(LinkedChatTest, ExemptionsNameTheActionsOfEachEntryNewestFirst) {
    Chat chat("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    chat.type(".exemptions");
    EXPECT_EQ(chat.lines(), Lines{});

    load_exemption("clone:[*@2001:db8:5::/48]");
    chat.type(".exemptions");
    EXPECT_EQ(chat.lines(), Lines{"[*@2001:db8:5::/48] is exempted for: clone"});
    // Without this the IPv6 entry would still be listed, and the size check for two lines below
    // would fail.
    state().users.exemptions.clear();
    load_exemption("clone,flood:*@10.0.0.*");
    load_exemption("nosuchaction:ident@trusted.example.com");  // matches nothing: every action
    chat.type(".exempts");
    const Lines got = chat.lines();
    ASSERT_EQ(got.size(), 2u);
    // Every action of the table, in table order.
    std::string all = "ident@trusted.example.com is exempted for:";
    // Builds the expected text from the live action table, so adding or renaming an action needs
    // no change here. Slots for which get() returns false hold no action and are skipped.
    for (int i = 0; i < ACTION_SLOTS; ++i) {
        action_setting a;
        if (state().actions.get(i, a)) all += " " + a.name;
    }
    // The full list of actions may be longer than one chat line, so the expectation is cut at
    // LINE_TEXT_MAX just as the reply is.
    EXPECT_EQ(got[0], all.substr(0, LINE_TEXT_MAX));
    // clone comes before flood in the table, whatever order the line named them.
    const int clone = state().actions.find("clone");
    const int flood = state().actions.find("flood");
    // The expected order is picked from the two slot numbers, so the test holds whichever way the
    // table is arranged.
    EXPECT_EQ(got[1], clone < flood ? "*@10.0.0.* is exempted for: clone flood" : "*@10.0.0.* is exempted for: flood clone");
}

// The clock is set by hand, so the durations are exact. Units that are zero are left out of the
// text, and each duration ends in a space that belongs to the expected string.
TEST_F(LinkedChatTest, UptimeCountsFromConnectAndOperUpAndSaysWhenNeverOpered) {
    auto& s = state();
    s.connect_time = s.now;
    // Three days, two hours and five seconds make `3d 2h 5s`. There is no `0m` between the hours
    // and the seconds.
    set_time(s.now + 3 * 86400 + 2 * 3600 + 5);
    Chat chat("guest", 0);
    chat.type(".uptime");
    EXPECT_EQ(chat.lines(), (Lines{"*** noctua has been up for 3d 2h 5s ", "*** noctua has not been opered up yet"}));

    // 61 seconds give `1m 1s`. Before this assignment the fixture's state has no oper-up time,
    // which is why the first reply says so in words.
    s.opered_time = s.now - 61;
    chat.type(".uptime");
    EXPECT_EQ(chat.lines(), (Lines{"*** noctua has been up for 3d 2h 5s ", "*** noctua has been opered up for 1m 1s "}));
}

// The first line is the same for every kind of server. The second shows the version only when the
// kind is marked as hybrid, so the 0 of the last case appears nowhere.
TEST_F(LinkedChatTest, InfoNamesTheServerAndItsKind) {
    struct Case {
        server_kind kind;
        const char* second;
    };
    const Case cases[] = {
        {{true, 8}, "Hybrid server version 8"},
        {{true, 7}, "Hybrid server version 7"},
        {{false, 0}, "Non hybrid server"},
    };
    for (const auto& c : cases) {
        state().server = c.kind;
        Chat chat("guest", 0);
        chat.type(".info");
        EXPECT_EQ(chat.lines(), (Lines{"real server name [irc.test]", c.second}));
    }
}

TEST_F(LinkedChatTest, HelpTopicsStayInsideTheHelpDirectory) {
    // A file that a topic escaping the directory would reach through a
    // directory whose name starts like a help file's.
    dir_.write("etc/help.secret", "not for chat\n");
    // The topic `d/../../etc/help.secret` appended to `help/help.` gives
    // `help/help.d/../../etc/help.secret`. With help.d present that path really leads to
    // etc/help.secret, so only a check of the topic itself can keep the file from being sent;
    // without the directory the open would fail anyway and prove nothing.
    fs::create_directories(dir_.path() / "help/help.d");
    // The expected replies are read from the help files themselves, so rewording a help text does
    // not break this test.
    const Lines general = file_lines("help/help");
    const Lines kline = file_lines("help/help.kline");
    ASSERT_FALSE(general.empty());
    ASSERT_FALSE(kline.empty());
    struct Case {
        const char* typed;
        Lines reply;
    };
    const Case cases[] = {
        {".help ?", general},
        {".help", general},   // no topic, as the greeting invites
        {".HELP", general},
        {".help ", general},  // an empty topic
        {".help kline", kline},
        {".help  kline", kline},  // leading spaces of the topic are skipped
        {".help kline extra words", kline},
        {".help nosuch", {"Help for 'nosuch' is not currently available"}},
        {".help d/../../etc/help.secret", {"Help for 'd/../../etc/help.secret' is not currently available"}},
        {".help /etc/passwd", {"Help for '/etc/passwd' is not currently available"}},
        {".help kline/..", {"Help for 'kline/..' is not currently available"}},
        {".help ..", {"Help for '..' is not currently available"}},
    };
    for (const auto& c : cases) {
        Chat chat("guest", 0);
        chat.type(c.typed);
        // A refused topic gets the same sentence as one that has no file, so the reply does not
        // reveal which of the two it was.
        EXPECT_EQ(chat.lines(), c.reply) << c.typed;
    }
    // A topic that leaves the directory has no path at all, which keeps it distinct from a valid
    // topic whose file happens to be missing.
    EXPECT_EQ(help_path("../x"), std::nullopt);
    EXPECT_EQ(help_path("?"), "help/help");
    // The limit covers the whole path with its `help/help.` prefix, not just the topic: 600
    // letters are cut until the total is exactly HELP_PATH_MAX.
    EXPECT_EQ(help_path(std::string(600, 'a'))->size(), HELP_PATH_MAX);
}

// With the directory gone, the general help and a named topic each have their own message. Only
// the latter repeats what was asked for.
TEST_F(LinkedChatTest, HelpWithoutFilesSaysItIsNotAvailable) {
    fs::remove_all(dir_.path() / "help");
    Chat chat("guest", 0);
    chat.type(".help ?");
    chat.type(".help kline");
    EXPECT_EQ(chat.lines(), (Lines{"Help is not currently available", "Help for 'kline' is not currently available"}));
}

TEST_F(LinkedChatTest, LongHelpLinesArriveInPiecesOfTheLineLimit) {
    dir_.write("help/help.long", std::string(600, 'x') + "\nend\n");
    Chat chat("guest", 0);
    chat.type(".help long");
    // Exactly two pieces are expected for the 600 letters, which holds while FILE_LINE_MAX is at
    // least 300 and below 600. The rest of a long line is not joined with the next one, so `end`
    // arrives alone.
    EXPECT_EQ(chat.lines(), (Lines{std::string(FILE_LINE_MAX, 'x'), std::string(600 - FILE_LINE_MAX, 'x'), "end"}));
}

// Ties three things together for each command: the usage in its table row, the first line of its
// help file in the source directory, and what `.help` sends to a chat.
TEST_F(LinkedChatTest, EveryCommandOfTheTableHasItsHelpFileOpeningWithTheRowsUsage) {
    const std::vector<std::string> names = table_names();
    // The table holds at least the commands of the monitor's own groups.
    ASSERT_GE(names.size(), 30u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path source = monitor_test::source_help_dir() / ("help." + name);
        // An ASSERT inside the loop ends the whole test, so only the first command without a file
        // is reported. The scoped trace names it.
        ASSERT_TRUE(fs::is_regular_file(source)) << "no help file for ." << name;
        const Lines text = file_lines(source);
        ASSERT_FALSE(text.empty());
        // The first line is the row's own usage; a row without one takes
        // no arguments.
        const command_rule& rule = find_dcc_command(name)->rule;
        const std::string typed = "." + name;
        // For `.op` the file has to open with `Usage: .op <nick>`, the same line the command gives
        // when it is typed without a nick. A changed usage in a row therefore needs its help file
        // changed too.
        EXPECT_EQ(text.front(), rule.usage.empty() ? "Usage: " + typed : usage_line(rule.usage, typed));
        if (rule.usage.empty()) {
            // The command itself counts as a word, so a minimum of 1 can never be missed. A row
            // without a usage text thus has no need of one, nor of a miscount handler.
            EXPECT_EQ(rule.min_words, 1u);
            EXPECT_EQ(rule.miscount, nullptr);
        }
        Chat chat("guest", 0);
        chat.type(".help " + name);
        // Also keeps every help line within FILE_LINE_MAX, because a longer one would arrive in
        // pieces and no longer equal the line in the file.
        EXPECT_EQ(chat.lines(), text);
    }
}

// Checks both directions: every listed name and every help file must belong to a command, and
// every command must be listed exactly once.
TEST_F(LinkedChatTest, TheCommandListNamesEveryCommandOnceAndNoHelpFileOutlivesItsCommand) {
    // The list: "  .<command>", then its description from one column on;
    // the arguments are the help file's to show, never the list's.
    std::map<std::string, int> listed;
    for (const std::string& line : file_lines(monitor_test::source_help_dir() / "help")) {
        if (!line.starts_with("  .")) continue;
        // The name starts at index 3, after two spaces and the dot. In a line that begins `  .op `
        // the next space is at index 5, and 5 - 3 = 2 letters are taken.
        const std::string name = line.substr(3, line.find(' ', 3) - 3);
        ++listed[name];
        // Columns count from 0, so a name of up to 19 letters still leaves at least one space
        // before its description.
        EXPECT_EQ(line.find_first_not_of(' ', 3 + name.size()), HELP_LIST_COLUMN) << line;
        EXPECT_NE(find_dcc_command(name), nullptr) << "help/help lists ." << name << ", which is no command";
    }
    // Indexing the map creates a zero for a name that was never listed, so a missing command shows
    // up as 0 and a repeated one as 2 or more.
    for (const std::string& name : table_names()) EXPECT_EQ(listed[name], 1) << "." << name << " in help/help";
    for (const auto& entry : fs::directory_iterator(monitor_test::source_help_dir())) {
        const std::string file = entry.path().filename().string();
        if (file == "help") continue;
        ASSERT_TRUE(file.starts_with("help.")) << file;
        // Dropping the five characters of `help.` leaves the command name, as in `help.kline` and
        // `kline`.
        EXPECT_NE(find_dcc_command(file.substr(5)), nullptr) << file << " helps no command";
    }
}

// The same chat asks before and after the file is written, so the file must be read at the time of
// the command and not once at start. Its blank line is sent as an empty line.
TEST_F(LinkedChatTest, MotdSendsTheFileOrSaysThereIsNone) {
    Chat chat("guest", 0);
    chat.type(".motd");
    EXPECT_EQ(chat.lines(), Lines{"No MOTD"});
    dir_.write("etc/motd.txt", "Welcome\n\nto the net\n");
    chat.type(".motd");
    EXPECT_EQ(chat.lines(), (Lines{"Welcome", "", "to the net"}));
}

TEST_F(LinkedChatTest, OneTestlineAtATimeAndA421ReleasesIt) {
    state().server = server_kind{true, 7};  // a server whose notices answer tests
    Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    Chat bob("bob", REGISTERED_OPER, "~bob", "127.0.0.3", "bob");
    struct Step {
        Chat* who;           // null: a line from the server
        std::string line;
        Lines alice_gets;
        Lines bob_gets;
        Lines server_gets;
    };
    // Each step lists what alice, bob and the server get from it, empty lists included, so a reply
    // that goes to the wrong chat fails as well. The steps build on each other: the pending test
    // left by one decides the outcome of the next, and their order matters. The last one spells
    // the command in lower case to show that the match ignores case.
    const Step steps[] = {
        {&alice, ".testline *@dial1.example.com", {}, {}, {"TESTLINE *@dial1.example.com"}},
        {&bob, ".testline bob@host", {}, {"Error: Pending testline on *@dial1.example.com"}, {}},
        // Another command unknown to the server leaves the test pending.
        {nullptr, ":irc.test 421 mon FLAGS :Unknown command", {}, {}, {}},
        {&bob, ".testline bob@host", {}, {"Error: Pending testline on *@dial1.example.com"}, {}},
        {nullptr, ":irc.test 421 mon TESTLINE :Unknown command", {"irc.test does not support TESTLINE"}, {}, {}},
        // Nothing pending: a second 421 answers nobody.
        {nullptr, ":irc.test 421 mon TESTLINE :Unknown command", {}, {}, {}},
        {&bob, ".testline bob@host", {}, {}, {"TESTLINE bob@host"}},
        // The answer of a server that has TESTLINE goes to the requester.
        {nullptr, ":irc.test NOTICE mon :*** Notice -- I-line mask [bob@host] prefix [] name [host] host [1.2.3.4] port [0] class [users]",
         {}, {"bob@host has access to class users"}, {}},
        {&alice, ".testline short", {}, {}, {"TESTLINE short"}},
        {nullptr, ":irc.test 421 mon testline :Unknown command", {"irc.test does not support TESTLINE"}, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        if (s.who) s.who->type(s.line);
        else from_server(s.line);
        // Reading the lines also empties them, so each comparison covers this step alone.
        EXPECT_EQ(alice.lines(), s.alice_gets);
        EXPECT_EQ(bob.lines(), s.bob_gets);
        EXPECT_EQ(to_server(), s.server_gets);
    }
}

// A pending test must not outlive the chat that asked for it, or it would block everybody else and
// its answer would have nobody to go to.
TEST_F(LinkedChatTest, TestlineOfAChatThatQuitIsForgotten) {
    {
        Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
        alice.type(".testline *@a.example.com");
        alice.type(".quit");
    }
    // Bob connects and asks only after the closed connection has been reaped. His request then
    // goes through without a `Pending testline` error.
    reap_closed_connections();
    Chat bob("bob", REGISTERED_OPER, "~bob", "127.0.0.3", "bob");
    bob.type(".testline *@b.example.com");
    EXPECT_EQ(bob.lines(), Lines{});
    // The server's lines were not read before this point, so alice's request is still there ahead
    // of bob's.
    EXPECT_EQ(to_server(), (Lines{"TESTLINE *@a.example.com", "TESTLINE *@b.example.com"}));
    from_server(":irc.test 421 mon TESTLINE :Unknown command");
    EXPECT_EQ(bob.lines(), Lines{"irc.test does not support TESTLINE"});
}

TEST_F(LinkedChatTest, OpAndLocopsSpeakToTheServer) {
    Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    alice.type(".op bob");
    // The two spaces after `going` must survive, which shows that the message is passed on as
    // typed and not rebuilt from its words.
    alice.type(".locops going  down at ten");
    alice.type(".locops " + std::string(600, 'w'));
    const Lines sent = to_server();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "MODE #mon +o bob");
    EXPECT_EQ(sent[1], "LOCOPS :(alice) going  down at ten");
    // A word that does not fit the text buffer is left out.
    EXPECT_EQ(sent[2], "LOCOPS :(alice) ");
    EXPECT_EQ(alice.lines(), Lines{});
}

// Fills the user table and the nick flood list first, then checks that `.trace` clears both, tells
// the opers and sends one TRACE.
TEST_F(LinkedChatTest, TraceEmptiesTheTablesAndTheNickFloodsAndAsksTheServer) {
    from_server(":irc.test NOTICE mon :*** Notice -- Client connecting: joe (~joe@127.0.1.2) [127.0.1.2] {users} [Joe] <0TSAAAAAQ>");
    for (int i = 0; i < 3; ++i)
        from_server(":irc.test NOTICE mon :*** Notice -- Nick change: From joe" + std::to_string(i) + " to joe" +
                    std::to_string(i + 1) + " [~joe@127.0.1.2]");
    // The connect notice creates the single record; the three nick changes, joe0 to joe1 up to
    // joe2 to joe3, add no other.
    ASSERT_EQ(user_tables().record_count, 1);
    Chat watcher("watcher", FLAG_OPER);
    Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    alice.type(".nflood");
    // Proves that there are floods to forget. Otherwise the empty answer after the trace would
    // show nothing.
    ASSERT_NE(alice.lines(), Lines{"No nick flooders found"});
    to_server();
    watcher.lines();

    alice.type(".trace");
    // The watcher is an oper who has not registered, and still gets the announcement.
    EXPECT_EQ(watcher.lines(), Lines{"Trace requested by alice"});
    EXPECT_EQ(alice.lines(), Lines{"Trace requested by alice"});
    EXPECT_EQ(to_server(), Lines{"TRACE"});
    EXPECT_EQ(user_tables().record_count, 0);
    // No answer to the TRACE has been fed in, so the trace is still marked as running.
    EXPECT_TRUE(state().link.trace_in_progress);
    alice.type(".nflood");
    EXPECT_EQ(alice.lines(), Lines{"No nick flooders found"});

    // Without a registration name the nick stands in.
    Chat admin("boss", FLAG_OPER | FLAG_REGISTERED | FLAG_ADMIN);
    admin.type(".trace");
    EXPECT_EQ(watcher.lines(), Lines{"Trace requested by boss"});
}

TEST(StatsPMessage, OnlyPercentDIsReplaced) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The text is neither a printf nor a fmt format: `%s`, `%n` and `{}` pass through untouched.
    // Nor does `%%` act as an escape; in `%%d` the first percent sign stays and the `%d` after it
    // becomes 3.
    const Case cases[] = {
        {"%d opers here", "3 opers here"},
        {"%s%n%x %%d {} {0}", "%s%n%x %3 {} {0}"},
        {"100% sure, %d%d", "100% sure, 33"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stats_p_message(c.text, 3), c.expected) << c.text;
}

// Of the four chats, ghost is left out for being invisible and guest for not being registered.
// That leaves alice and bob, and the same 2 appears in the count line and in the configured
// message.
TEST_F(LinkedChatTest, StatsPListsRegisteredVisibleChatsToTheAsker) {
    state().config.stats_p_message = "Ask %d of us: %s {}";
    const std::time_t now = state().now;
    Chat alice("alice", REGISTERED_OPER, "~alice", "127.0.0.2", "alice");
    Chat hidden("ghost", REGISTERED_OPER | FLAG_INVISIBLE, "~g", "127.0.0.3", "ghost");
    Chat guest("guest", FLAG_OPER, "~gu", "127.0.0.4", "guest");  // not registered
    Chat bob("bob", ADMIN_OPER, "~bob", "127.0.0.5", "bob");
    alice.conn().last_activity = now - 12;
    bob.conn().last_activity = now;
    from_server(":irc.test NOTICE mon :*** Notice -- STATS p requested by looker (~look@127.0.0.9) [irc.test]");
    EXPECT_EQ(to_server(), (Lines{"NOTICE looker :alice (~alice@127.0.0.2) idle 12",
                                  "NOTICE looker :bob (~bob@127.0.0.5) idle 0", "NOTICE looker :Number of noctua opers 2",
                                  "NOTICE looker :Ask 2 of us: %s {}"}));

    // No M: text, no chats: the count alone.
    state().config.stats_p_message.clear();
    // Called directly with a nick, which becomes the target of the notices. With the message
    // empty, the chats and the count are still sent and only the last line is dropped.
    report_stats_p("other");
    EXPECT_EQ(to_server(), (Lines{"NOTICE other :alice (~alice@127.0.0.2) idle 12", "NOTICE other :bob (~bob@127.0.0.5) idle 0",
                                  "NOTICE other :Number of noctua opers 2"}));
}
