// The enforcement commands over a monitor linked to a pretend server: what
// each argument form sends to the server on each server kind, what the
// speaker and the other opers are told, and what the kill log keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "monitor/clients/user_tables.hpp"
#include "monitor/commands/command_dispatch.hpp"
#include "monitor/commands/server_answers.hpp"
#include "monitor/core/log.hpp"
#include "monitor/detect/actions.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;
using monitor_test::Chat;
using lines = std::vector<std::string>;

namespace {

// The kinds differ in what the commands send: for `.kline` and `.dline`, H8 has a nick turned into
// a host or address first, H7 gets it as typed, and OTHER gets a K-line without its duration and
// with a date in the reason.
constexpr server_kind H7{true, 7};
constexpr server_kind H8{true, 8};
constexpr server_kind OTHER{false, 0};
constexpr user_flags R = FLAG_REGISTERED;
// `.kline` needs the K flag on top of registration; the other commands tested here work with R
// alone.
constexpr user_flags RK = FLAG_REGISTERED | FLAG_KLINE;

class EnforcementTest : public DetectTest {
protected:
    // The base fixture comes first because the clients are added to the state it prepares. The
    // table is cleared before it is filled, so that no row is registered twice. The final drain
    // keeps output of the setup out of the first case.
    void SetUp() override {
        DetectTest::SetUp();
        clear_command_table();
        init_command_table();
        // "mon" is the monitor's own client and "boss", with the last argument true, an IRC
        // operator; bans and mask kills must spare both. Joe's host and address differ so that a
        // K-line by host can be told from a D-line by address. The two "cl" clients share user and
        // host, so one mask finds both.
        add_client("mon", "~mon", "127.0.0.1", "127.0.0.1");
        add_client("joe", "~joe", "dial1.example.com", "10.1.2.3");
        add_client("boss", "~b", "staff.example.org", "10.9.9.9", true);
        add_client("cl1", "~cl", "127.0.1.5", "127.0.1.5");
        add_client("cl2", "~cl", "127.0.1.5", "127.0.1.5");
        drain();
    }
    // Undoes the setup in reverse: the command table goes before the state of the base fixture.
    void TearDown() override {
        clear_command_table();
        DetectTest::TearDown();
    }

    /// What one typed line did.
    struct outcome {
        lines server, speaker, kills, plain;
        std::string kill_log;
    };

    /// Types `line` into a new chat of alice (nick "alicenick") with `flags`
    /// on a server of `kind`.
    outcome run(const server_kind& kind, user_flags flags, const std::string& line) {
        state().server = kind;
        // The old kill log and any waiting output are removed first, so the outcome holds only
        // what this one line caused. The clients and other monitor state stay from one call to the
        // next.
        std::filesystem::remove(KILL_LOG);
        drain();
        // The nick and the registration name differ on purpose: `.kline` and `.kill` sign with
        // "alice", while the D-line reason sent to the server names "alicenick".
        Chat alice("alicenick", flags, "~al", "127.0.0.2", "alice");
        alice.type(line);
        // The braces fill the outcome in the order of its fields, and are evaluated left to right
        // while alice's chat is still open.
        return {to_server(), alice.lines(), to_kills(), to_plain(), file(KILL_LOG)};
    }
};

/// One command line and all it should do.
struct Case {
    server_kind kind;
    user_flags flags;
    std::string typed;
    lines server;
    // The defaults are expectations as well: a row that stops after the server and speaker lines
    // also demands that no other oper was told anything and that the kill log stayed empty.
    lines speaker = {};
    lines kills = {};  // an oper chat with k
    lines plain = {};  // an oper chat without k
    std::string kill_log = {};
};

// The second parameter is `auto` because `outcome` is a protected type of the fixture: a free
// function can't name it, but it can deduce it.
void check(const Case& c, const auto& got) {
    EXPECT_EQ(got.server, c.server) << c.typed;
    EXPECT_EQ(got.speaker, c.speaker) << c.typed;
    EXPECT_EQ(got.kills, c.kills) << c.typed;
    EXPECT_EQ(got.plain, c.plain) << c.typed;
    EXPECT_EQ(got.kill_log, c.kill_log) << c.typed;
}

}  // namespace

TEST_F(EnforcementTest, KlineArgumentFormsAndServerKinds) {
    // Longer than the 63 characters that OTHER servers get. The cut applies to the line sent; the
    // kill log keeps all 70.
    const std::string long_reason(70, 'r');
    // A first word counts as the time only if it is a positive number, so "60" is one and "0",
    // "abcd" and "-5" become the target. A missing reason after a time turns into "No reason", but
    // the trailing space in ".kline 60 joe " makes an empty word, which is refused. The doubled
    // space in ".kline  reason" makes the target empty in the same way. The invisible flag drops
    // "[alice]" from the server's reason while the log still names her. On H8, nicks match in any
    // case, but "j*" is not taken as a pattern.
    const Case cases[] = {
        {H7, RK, ".kline ~x@h.example.net spam now", {"KLINE ~x@h.example.net :spam now [alice]"}, {}, {}, {},
         "20240314 KLINE ~x@h.example.net by alice for spam now\n"},
        {H7, RK, ".kline 60 ~x@h.example.net spam", {"KLINE 60 ~x@h.example.net :spam [alice]"}, {}, {}, {},
         "20240314 KLINE 60 ~x@h.example.net by alice for spam\n"},
        {H7, RK | FLAG_INVISIBLE, ".kline 60 ~x@h.example.net spam", {"KLINE 60 ~x@h.example.net :spam"}, {}, {},
         {}, "20240314 KLINE 60 ~x@h.example.net by alice for spam\n"},
        {H7, RK | FLAG_INVISIBLE, ".kline ~x@h.example.net spam", {"KLINE ~x@h.example.net :spam"}, {}, {}, {},
         "20240314 KLINE ~x@h.example.net by alice for spam\n"},
        // 0 is no duration: it becomes the target, the rest the reason.
        {H7, RK, ".kline 0 joe reason", {"KLINE 0 :joe reason [alice]"}, {}, {}, {},
         "20240314 KLINE 0 by alice for joe reason\n"},
        {H7, RK, ".kline joe", {}, {"Usage: .kline [time] <[nick]|[user@host]> [reason]"}},
        {H7, RK, ".kline 60 joe", {"KLINE 60 joe :No reason [alice]"}, {}, {}, {},
         "20240314 KLINE 60 joe by alice for No reason\n"},
        {H7, RK, ".kline 60 joe ", {}, {"KLINE failed.  No reason."}},
        {H7, RK, ".kline  reason", {}, {"KLINE failed.  No user@host."}},
        {H7, RK, ".kline :x@h.example.net reason", {}, {"KLINE failed.  No user@host."}},
        // Other servers: no duration, the date in a reason cut to 63.
        {OTHER, RK, ".kline 60 ~x@h.example.net spam", {"KLINE ~x@h.example.net :spam 20240314 [alice]"}, {}, {},
         {}, "20240314 KLINE ~x@h.example.net by alice for spam\n"},
        {OTHER, RK | FLAG_INVISIBLE, ".kline ~x@h.example.net " + long_reason,
         {"KLINE ~x@h.example.net :" + std::string(63, 'r')}, {}, {}, {},
         "20240314 KLINE ~x@h.example.net by alice for " + long_reason + "\n"},
        // The K flag comes before the word count; the word as typed.
        {H7, R, ".KLINE 60 x@h.example.net z", {}, {"You need the K flag to use .KLINE"}},
        {H7, R, ".kline", {}, {"You need the K flag to use .kline"}},
        // Hybrid 8: a nick is looked up and its host banned.
        {H8, RK, ".kline joe flooding", {"KLINE *@dial1.example.com :flooding [alice]"}, {}, {}, {},
         "20240314 KLINE *@dial1.example.com by alice for flooding\n"},
        {H8, RK, ".kline 30 JOE flooding", {"KLINE 30 *@dial1.example.com :flooding [alice]"}, {}, {}, {},
         "20240314 KLINE 30 *@dial1.example.com by alice for flooding\n"},
        {H8, RK, ".kline 60 ~x@h.example.net spam", {"KLINE 60 ~x@h.example.net :spam [alice]"}, {}, {}, {},
         "20240314 KLINE 60 ~x@h.example.net by alice for spam\n"},
        {H8, RK, ".kline ghost r", {}, {"KLINE failed.  No such nick ghost."}},
        {H8, RK, ".kline j* r", {}, {"KLINE failed.  No such nick j*."}},
        {H8, RK, ".kline 0 joe reason", {}, {"KLINE failed.  No such nick 0."}},
        // A time text that is not a positive number is not a duration.
        {H8, RK, ".kline abcd *@h.example.net t", {}, {"KLINE failed.  No such nick abcd."}},
        {H8, RK, ".kline -5 *@h.example.net t", {}, {"KLINE failed.  No such nick -5."}},
    };
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
}

TEST_F(EnforcementTest, KillByNickAndByMask) {
    // On H8, "*@*.example.*" fits both joe and boss, but boss is an operator, so one KILL goes
    // out. A mask brings one notice for the opers with k and one log line for each client killed.
    // If nobody is left to kill, there is neither notice nor log line. Without a reason word, "No
    // reason" is sent.
    const Case cases[] = {
        {H7, R, ".kill joe flood", {"KILL joe :flood (requested by alice)"}, {}, {"*** kill joe :flood by alice"}, {},
         "20240314 KILL joe by alice for flood\n"},
        {H7, R | FLAG_INVISIBLE, ".kill joe flood", {"KILL joe :flood"}, {}, {"*** kill joe :flood by alice"}, {},
         "20240314 KILL joe by alice for flood\n"},
        {H7, R, ".kill joe", {"KILL joe :No reason (requested by alice)"}, {}, {"*** kill joe :No reason by alice"},
         {}, "20240314 KILL joe by alice for No reason\n"},
        {H7, R, ".kill", {}, {"Usage: .kill <nick|user@host [reason]"}},
        {H7, R, ".kill :joe x", {}, {"Usage: .kill <nick|user@host [reason]"}},
        // Older servers get the mask as it is.
        {H7, R, ".kill ~cl@127.0.1.5 bye", {"KILL ~cl@127.0.1.5 :bye (requested by alice)"}, {},
         {"*** kill ~cl@127.0.1.5 :bye by alice"}, {}, "20240314 KILL ~cl@127.0.1.5 by alice for bye\n"},
        // Hybrid 8 kills nicks only: each client of the mask by nick.
        {H8, R, ".kill ~cl@127.0.1.* bye", {"KILL cl2 :bye (requested by alice)", "KILL cl1 :bye (requested by alice)"},
         {}, {"*** kill ~cl@127.0.1.* :bye by alice"}, {},
         "20240314 KILL cl2 by alice for bye\n20240314 KILL cl1 by alice for bye\n"},
        {H8, R, ".kill joe bye", {"KILL joe :bye (requested by alice)"}, {}, {"*** kill joe :bye by alice"}, {},
         "20240314 KILL joe by alice for bye\n"},
        // Never the monitor, never an IRC operator.
        {H8, R, ".kill *@*.example.* bye", {"KILL joe :bye (requested by alice)"}, {},
         {"*** kill *@*.example.* :bye by alice"}, {}, "20240314 KILL joe by alice for bye\n"},
        {H8, R, ".kill ~mon@127.0.0.1 bye", {}, {"No matches for ~mon@127.0.0.1 found"}},
        {H8, R, ".kill ~b@staff.example.org bye", {}, {"No matches for ~b@staff.example.org found"}},
    };
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
}

TEST_F(EnforcementTest, MassKillOfMoreThanTenClientsKillsNobody) {
    // Eleven clients, one more than the limit of ten, all on one host so that a single mask finds
    // them all.
    for (int i = 0; i < 11; ++i) add_client(fmt::format("bot{}", i), "~bot", "swarm.example.net", "10.5.5.5");
    check({H8, R, ".kill ~bot@swarm.example.net go", {}, {"Not killing: ~bot@swarm.example.net matches 11 clients"}},
          run(H8, R, ".kill ~bot@swarm.example.net go"));
    // `.killlist` tells the opers before it counts its matches, so both oper chats see this notice
    // although nobody is killed. The refused `.kill` above tells only the speaker.
    const std::string notice = "*** killlist ~bot@swarm.* :go (requested by alice) by alice";
    check({H8, R, ".killlist ~bot@swarm.* go", {}, {"Not killing: ~bot@swarm.* matches 11 clients"}, {notice}, {notice}},
          run(H8, R, ".killlist ~bot@swarm.* go"));
}

TEST_F(EnforcementTest, ActionBans) {
    // The command word without its k names the action, whose reason is sent with no "[alice]"
    // after it. A nick is replaced by its host, "~u@" becomes "*@" and "joe@" becomes "*joe@". For
    // the time "abc", H7 sends the text as typed while the log leaves it out; H8 answers with the
    // usage, as it does for 0. An unknown action and an unknown nick share one error reply.
    const Case cases[] = {
        {H7, R, ".kclone joe", {"KLINE *@dial1.example.com :Clones are prohibited"}, {}, {}, {},
         "20240314 KLINE *@dial1.example.com by alice for Clones are prohibited\n"},
        {H7, R, ".kclone 30 joe", {"KLINE 30 *@dial1.example.com :Clones are prohibited"}, {}, {}, {},
         "20240314 KLINE 30 *@dial1.example.com by alice for Clones are prohibited\n"},
        // Older servers get the time text as typed.
        {H7, R, ".kclone abc joe", {"KLINE abc *@dial1.example.com :Clones are prohibited"}, {}, {}, {},
         "20240314 KLINE *@dial1.example.com by alice for Clones are prohibited\n"},
        {H7, R, ".kclone :abc joe", {}, {"Usage: .kclone [time] <[nick]|[user@host]>"}},
        {H8, R, ".kclone abc joe", {}, {"Usage: .kclone [time] <[nick]|[user@host]>"}},
        {H8, R, ".kclone 0 joe", {}, {"Usage: .kclone [time] <[nick]|[user@host]>"}},
        {H8, R, ".kclone 30 joe", {"KLINE 30 *@dial1.example.com :Clones are prohibited"}, {}, {}, {},
         "20240314 KLINE 30 *@dial1.example.com by alice for Clones are prohibited\n"},
        {H8, R, ".KSPAM ~u@h.example.net", {"KLINE *@h.example.net :Spamming is prohibited"}, {}, {}, {},
         "20240314 KLINE *@h.example.net by alice for Spamming is prohibited\n"},
        {H7, R, ".klink joe@h.example.net", {"KLINE *joe@h.example.net :Link looking is prohibited"}, {}, {}, {},
         "20240314 KLINE *joe@h.example.net by alice for Link looking is prohibited\n"},
        {H7, R, ".kflood 10 ~u@h.example.net", {"KLINE 10 *@h.example.net :Flooding is prohibited"}, {}, {}, {},
         "20240314 KLINE 10 *@h.example.net by alice for Flooding is prohibited\n"},
        // No such action, no such client.
        {H7, R, ".kbot joe", {}, {"Error in get_method_userhost().  Aborting..."}},
        {H7, R, ".kclone ghost", {}, {"Error in get_method_userhost().  Aborting..."}},
        {H7, R, ".kclone", {}, {"Usage: .kclone [time] <[nick]|[user@host]>"}},
    };
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
}

TEST_F(EnforcementTest, DlineAndUnkline) {
    // The flag that forbids D-lines is checked before the word count, so a bare ".dline" gets the
    // same refusal. Without a reason nothing happens, not even a reply. A colon before the reason
    // is dropped and added again for the server. Wildcard and CIDR addresses go through unchanged,
    // and only a nick on H8 is looked up: joe becomes 10.1.2.3. D-line notices reach opers with
    // and without k, the `.unkline` notice only those with k.
    const Case cases[] = {
        {H7, R | FLAG_NO_DLINE, ".dline 1.2.3.4 bad", {}, {"You do not have access to .dline"}},
        {H7, R | FLAG_NO_DLINE, ".dline", {}, {"You do not have access to .dline"}},
        {H7, R, ".dline 1.2.3.4", {}, {}},
        {H7, R, ".dline 1.2.3.4 :bad guy", {"DLINE 1.2.3.4 :bad guy (requested by alicenick)"}, {},
         {"*** dline 1.2.3.4 :bad guy by alice"}, {"*** dline 1.2.3.4 :bad guy by alice"},
         "20240314 DLINE 1.2.3.4 by alice for bad guy\n"},
        {H7, R | FLAG_INVISIBLE, ".dline 1.2.3.* bad", {"DLINE 1.2.3.* :bad"}, {}, {"*** dline 1.2.3.* :bad by alice"},
         {"*** dline 1.2.3.* :bad by alice"}, "20240314 DLINE 1.2.3.* by alice for bad\n"},
        {H7, R, ".dline joe bad", {"DLINE joe :bad (requested by alicenick)"}, {}, {"*** dline joe :bad by alice"},
         {"*** dline joe :bad by alice"}, "20240314 DLINE joe by alice for bad\n"},
        // Hybrid 8 refuses a nick: the client's address is D-lined.
        {H8, R, ".dline joe bad", {"DLINE 10.1.2.3 :bad (requested by alicenick)"}, {},
         {"*** dline 10.1.2.3 :bad by alice"}, {"*** dline 10.1.2.3 :bad by alice"},
         "20240314 DLINE 10.1.2.3 by alice for bad\n"},
        {H8, R, ".dline ghost bad", {}, {"DLINE failed.  No such nick ghost."}},
        {H8, R, ".dline 10.7.0.0/16 bad", {"DLINE 10.7.0.0/16 :bad (requested by alicenick)"}, {},
         {"*** dline 10.7.0.0/16 :bad by alice"}, {"*** dline 10.7.0.0/16 :bad by alice"},
         "20240314 DLINE 10.7.0.0/16 by alice for bad\n"},
        {H7, R, ".unkline", {}, {"Usage: .unkline <user@host>"}},
        {H7, R, ".unkline :x", {}, {"Usage: .unkline <user@host>"}},
        {H8, R, ".unkline *@h.example.net", {"UNKLINE *@h.example.net"}, {},
         {"UNKLINE *@h.example.net attempted by oper alice"}},
    };
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
    // An `.unkline` adds nothing to the kill log; its record is this line in the main log.
    EXPECT_NE(main_log().find("UNKLINE *@h.example.net attempted by oper alice\n"), std::string::npos) << main_log();
}

TEST_F(EnforcementTest, DlineOfAClientWithoutAKnownAddress) {
    add_client("hidden", "~h", "hidden.example.net", "255.255.255.255");
    check({H8, R, ".dline hidden bad", {}, {"DLINE failed.  No address known for hidden."}},
          run(H8, R, ".dline hidden bad"));
}

TEST_F(EnforcementTest, Killlist) {
    // Both share a host, so "*@bad.example" finds two clients, but their users differ, so the
    // expression "^sp2@" finds only the second.
    add_client("spam1", "~sp", "bad.example", "10.3.3.1");
    add_client("spam2", "sp2", "bad.example", "10.3.3.2");
    const std::string killed_notice = "*** killlist *@bad.example :spamming (requested by alice) by alice";
    // Expressions are matched against user@host without the nick, and "-R" works like "-r". Kills
    // come with the client added last first: spam2, then spam1. The notice goes out even if
    // nothing matches or "*@*" is refused, but not with a usage reply. An expression needs a
    // reason, while a wildcard mask without one gets "No reason". The kill log stays empty in each
    // case.
    const Case cases[] = {
        {H8, R, ".killlist *@bad.example spamming",
         {"KILL spam2 :spamming (requested by alice)", "KILL spam1 :spamming (requested by alice)"},
         {"2 matches for *@bad.example found"}, {killed_notice}, {killed_notice}},
        {H7, R | FLAG_INVISIBLE, ".killlist -R ^sp2@ go", {"KILL spam2 :go"}, {"1 matches for ^sp2@ found"},
         {"*** killlist ^sp2@ :go by alice"}, {"*** killlist ^sp2@ :go by alice"}},
        {H7, R | FLAG_INVISIBLE, ".killlist *@nowhere.example", {}, {"No matches for *@nowhere.example found"},
         {"*** killlist *@nowhere.example :No reason by alice"}, {"*** killlist *@nowhere.example :No reason by alice"}},
        // Never the monitor, never an IRC operator.
        {H7, R | FLAG_INVISIBLE, ".killlist ~mon@127.0.0.1 x", {}, {"No matches for ~mon@127.0.0.1 found"},
         {"*** killlist ~mon@127.0.0.1 :x by alice"}, {"*** killlist ~mon@127.0.0.1 :x by alice"}},
        {H7, R | FLAG_INVISIBLE, ".killlist -r ^~(mon|b)@ x", {}, {"No matches for ^~(mon|b)@ found"},
         {"*** killlist ^~(mon|b)@ :x by alice"}, {"*** killlist ^~(mon|b)@ :x by alice"}},
        {H7, R, ".killlist", {}, {"Usage: .killlist [-r] <wildcarded/regex userhost> <reason>"}},
        {H7, R, ".killlist -r", {}, {"Usage: .killlist [-r] <wildcarded/regex userhost> <reason>"}},
        {H7, R, ".killlist -r ^sp@", {}, {"Usage: .killlist [-r] <wildcarded/regex userhost> <reason>"}},
        {H7, R | FLAG_INVISIBLE, ".killlist *@* x", {},
         {"Listing all users is not recommended.  To do it anyway, use '.list ?*@*'."},
         {"*** killlist *@* :x by alice"}, {"*** killlist *@* :x by alice"}},
    };
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
    // Killed clients are recorded in the main log by user@host, not by nick.
    EXPECT_NE(main_log().find("killlisted sp2@bad.example\n"), std::string::npos) << main_log();

    // A pattern that does not compile, or is too long, is reported.
    const auto bad = run(H7, R, ".killlist -r ( x");
    // Checked before the first line is read. Only the start of that line is compared, since the
    // text after the colon describes the error of the expression itself.
    ASSERT_EQ(bad.speaker.size(), 1u);
    EXPECT_TRUE(bad.speaker[0].starts_with("Error compiling regular expression: ")) << bad.speaker[0];
    EXPECT_EQ(bad.server, lines{});
    // The 300 letters form a valid expression, so it is the length limit of 256 that refuses it.
    const auto long_one = run(H7, R, ".killlist -r " + std::string(300, 'a') + " x");
    EXPECT_EQ(long_one.speaker, lines{"Error compiling regular expression: longer than 256 characters"});
}

TEST_F(EnforcementTest, BansOfTheMonitorOpersOrManyHostsAreRefused) {
    // The nick has a bracket because IRC's traditional case rules treat "{" as the lower case of
    // "[", so "op{" must be recognised as this operator.
    add_client("Op[", "~op", "ops.example.org", "10.9.9.10", true);
    // Counting from 0 to 10 gives eleven clients, each with a host and address of its own, because
    // the limit on bans counts hosts. The eleven bots of the mass kill test share one host and
    // would count once.
    for (int i = 0; i <= 10; ++i)
        add_client(fmt::format("d{}", i), "~d", fmt::format("h{}.dial.example.net", i), fmt::format("10.6.0.{}", i));
    const std::string wide = "Refusing to ban *@*.dial.example.net: it matches 11 hosts";
    // In order: the last two are one refusal and its confirmation.
    const Case cases[] = {
        {H8, RK, ".kline *@127.0.0.* spam", {}, {"Refusing to ban *@127.0.0.*: it matches the monitor"}},
        {H8, RK, ".kline mon spam", {}, {"Refusing to ban *@127.0.0.1: it matches the monitor"}},
        {H7, RK, ".kline mon spam", {}, {"Refusing to ban *@127.0.0.1: it matches the monitor"}},
        {H7, RK, ".kline boss spam", {}, {"Refusing to ban *@staff.example.org: it matches an oper"}},
        // The older servers take "op{" for the oper "Op[".
        {H7, RK, ".kline op{ spam", {}, {"Refusing to ban *@ops.example.org: it matches an oper"}},
        {H8, R, ".kclone boss", {}, {"Refusing to ban *@staff.example.org: it matches an oper"}},
        {H8, R, ".dline 127.0.0.1 x", {}, {"Refusing to ban 127.0.0.1: it matches the monitor"}},
        {H8, R, ".dline boss x", {}, {"Refusing to ban 10.9.9.9: it matches an oper"}},
        {H8, RK, ".kline 60 *@*.dial.example.net spam", {}, {wide}},
        {H8, RK, ".kline 60 *@*.dial.example.net spam", {"KLINE 60 *@*.dial.example.net :spam [alice]"}, {}, {}, {},
         "20240314 KLINE 60 *@*.dial.example.net by alice for spam\n"},
    };
    // The order of the rows matters: the wide ban is refused the first time and sent when the same
    // line is typed again. Each run opens a new chat, so the confirmation also works from a later
    // chat of the same oper.
    for (const Case& c : cases) check(c, run(c.kind, c.flags, c.typed));
    // Refusals also go to the warnings log, those that can be confirmed as well as those that
    // can't.
    EXPECT_NE(warnings_log().find(wide + "\n"), std::string::npos);
    EXPECT_NE(warnings_log().find("Refusing to ban *@127.0.0.*: it matches the monitor\n"), std::string::npos);
}

TEST_F(EnforcementTest, TheServersAnswersReachTheChatOfTheCommand) {
    // Has to run before the first line from the server, so that the answers are looked at and
    // matched with the waiting commands.
    init_server_answers();
    state().server = H8;
    // Two opers wait at the same time, so an answer sent to the wrong chat, or to both, would
    // show.
    Chat alice("alicenick", RK, "~al", "127.0.0.2", "alice");
    Chat bob("bobnick", RK | FLAG_KILLS, "~bo", "127.0.0.3", "bob");
    alice.type(".kline *@10.9.8.7 spam");
    bob.type(".kline *@10.9.8.6 spam");
    // Drops what the commands themselves wrote to the two chats, so that the comparisons below see
    // only the server's answers.
    alice.lines();
    bob.lines();
    // The answers come in the server's order; each names its mask.
    from_server(":irc.test NOTICE mon :Added K-Line [*@10.9.8.7]");
    from_server(":irc.test NOTICE mon :[*@10.9.8.6] already K-Lined by [*@10.9.8.6] - spam (2027-01-03T17:07:26+0000)");
    // The relayed text is the notice alone, without the server's prefix and the monitor's nick.
    EXPECT_EQ(alice.lines(), (lines{"Added K-Line [*@10.9.8.7]"}));
    EXPECT_EQ(bob.lines(), (lines{"[*@10.9.8.6] already K-Lined by [*@10.9.8.6] - spam (2027-01-03T17:07:26+0000)"}));
    // An answer is relayed once; one nobody waits for, or from someone
    // else, or a server notice, reaches no chat.
    from_server(":irc.test NOTICE mon :Added K-Line [*@10.9.8.7]");
    from_server(":evil!~e@127.0.0.9 NOTICE mon :[*@10.9.8.7] already K-Lined");
    from_server(":irc.test NOTICE mon :*** Notice -- mon!~mon@127.0.0.1{monitor} added K-Line for [*@10.9.8.7] [x]");
    EXPECT_EQ(alice.lines(), lines{});
    // Unbans, d-lines and kills; the nick of a 401 names the kill.
    alice.type(".unkline *@10.9.8.5");
    // The nick belongs to no known client, yet H8 still gets the KILL: a plain nick is not looked
    // up first, and it is the server's 401 that tells bob.
    bob.type(".kill nosuchnick bye");
    alice.type(".dline 10.9.8.4 go");
    alice.lines();
    bob.lines();
    from_server(":irc.test NOTICE mon :No K-Line for [*@10.9.8.5] found");
    from_server(":irc.test 401 mon nosuchnick :No such nick/channel");
    // This answer carries no mask, only the word "dline", so it is matched by the kind of command:
    // alice is the one waiting for a D-line. What follows the monitor's nick is relayed with the
    // colon dropped.
    from_server(":irc.test 723 mon dline :Insufficient oper privileges.");
    EXPECT_EQ(alice.lines(), (lines{"No K-Line for [*@10.9.8.5] found", "dline Insufficient oper privileges."}));
    EXPECT_EQ(bob.lines(), (lines{"nosuchnick No such nick/channel"}));
    // The answers to the monitor's own bans name masks no chat sent: they
    // belong to no waiting command, and the oper's own answer still comes.
    alice.type(".kline *@10.9.8.2 spam");
    alice.lines();
    from_server(":irc.test NOTICE mon :Added K-Line [*@dial1.example.com]");
    from_server(":irc.test NOTICE mon :[*@dial1.example.com] already K-Lined by [*@dial1.example.com] - Clones");
    // Checked before the real answer arrives, to show that the two foreign masks neither reached
    // alice nor used up her waiting command.
    EXPECT_EQ(alice.lines(), lines{});
    from_server(":irc.test NOTICE mon :Added K-Line [*@10.9.8.2]");
    EXPECT_EQ(alice.lines(), (lines{"Added K-Line [*@10.9.8.2]"}));
    // After a few seconds an answer no longer belongs to the command.
    alice.type(".kline *@10.9.8.3 spam");
    alice.lines();
    // One second past the time a command waits. The same form of answer reached alice just above,
    // so only the elapsed time can keep this one from her.
    at(SERVER_ANSWER_SECONDS + 1);
    from_server(":irc.test NOTICE mon :Added K-Line [*@10.9.8.3]");
    EXPECT_EQ(alice.lines(), lines{});
}
