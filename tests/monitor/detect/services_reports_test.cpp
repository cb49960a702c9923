// The services' clone and drone reports, fed as raw server lines through
// the real parser, NOTICE chain, actions and exemptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/config/userlist.hpp"
#include "monitor/core/events.hpp"
#include "monitor/detect/actions.hpp"
#include "monitor/detect/services_reports.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using detect_test::DetectTest;

namespace {

using lines = std::vector<std::string>;

// Fixture in which the sender `services` has already been looked up and accepted, so a test can
// feed a notice and see its effect at once. Tests about the lookup itself clear `services_senders`
// first.
class ServicesReports : public DetectTest {
protected:
    // GoogleTest calls just the most derived SetUp, so the base one has to be called by hand, and
    // before the settings below are changed.
    void SetUp() override {
        DetectTest::SetUp();
        state().config.services_server = "services.test";
        state().config.services_address = "OperServ@services.test";
        init_services_reports();
        clear_user_lists();
        // Bans make the single action visible; the warnings stay on.
        for (const char* name : {"sclone", "drone"})
            action_at(*find_action(name))->method = METHOD_KLINE | METHOD_DCCWARN | METHOD_IRCWARN;
        // The server has placed the services client on the services server.
        from_server(from_services("~x@h.test - 1 users"));
        // The first notice from an unknown sender produces a WHOIS instead of a report. Reading
        // the output also consumes it, so a later to_server() shows just what was sent since.
        EXPECT_EQ(to_server(), lines{"WHOIS services"});
        // The user and host given here must match the prefix built by from_services(), because a
        // sender is accepted only if the WHOIS shows the same user@host on the configured server.
        whois("services", "svc", "services.test", "services.test");
        drain();
    }
    /// The server's WHOIS answer about `nick`: its user@host and server.
    void whois(const std::string& nick, const std::string& user, const std::string& host,
               const std::string& server) {
        // The numerics come in the order a server sends them: 311 carries user and host, 319 the
        // channels, 312 the server name, and 318 closes the answer.
        from_server(":irc.test 311 mon " + nick + " " + user + " " + host + " * :a client");
        from_server(":irc.test 319 mon " + nick + " :#chan");
        from_server(":irc.test 312 mon " + nick + " " + server + " :a server");
        from_server(":irc.test 318 mon " + nick + " :End of /WHOIS list.");
    }
    // The lists are emptied at both ends of a test, so that exemptions added by one test cannot
    // spare a client in another.
    void TearDown() override {
        clear_user_lists();
        DetectTest::TearDown();
    }
    /// A NOTICE from the services to the monitor.
    static std::string from_services(const std::string& text) {
        return ":services!svc@services.test NOTICE mon :" + text;
    }
};

// One row of the table test. Both expected lists are compared whole, so a missing, extra or
// reordered line fails the row, and an empty list demands silence.
struct Case {
    const char* name;
    lines input;        // raw server lines
    lines to_opers;     // what an oper without report categories gets
    lines to_server;    // what the monitor sends to the server
};

// Opens a clone report: it gives the user@host and the count, while the detail lines that follow
// give nick and server. Neither kind is enough for a report line alone.
const std::string header = ":services!svc@services.test NOTICE mon :~cl@10.0.0.9 - 5 users";
std::string detail(const std::string& nick, const std::string& server) {
    return ":services!svc@services.test NOTICE mon :- " + nick + " on " + server;
}
std::string report(const std::string& nick) { return "services.test reports 5 cloning ~cl@10.0.0.9 nick " + nick; }

}  // namespace

TEST_F(ServicesReports, ActionsAreCreatedAfterTheBuiltInOnes) {
    // The numbers matter beyond order: an action's index is also its bit in an exemption mask, so
    // 9 gives 0x200 and 10 gives 0x400.
    EXPECT_EQ(find_action("sclone"), 9);
    EXPECT_EQ(find_action("drone"), 10);
    EXPECT_EQ(action_at(9)->mask_style, 0x321);
    EXPECT_EQ(action_at(9)->reason, "Clones on multiple servers");
    EXPECT_EQ(action_at(10)->mask_style, 0x331);
    EXPECT_EQ(action_at(10)->reason, "Drones");
    // A second start-up keeps one hook, one event and the same actions.
    init_services_reports();
    EXPECT_EQ(find_action("drone"), 10);
    int hooks = 0;
    // The comparison adds 1 for a node holding check_services and 0 for another handler. A hook
    // registered twice would handle each notice twice.
    for (notice_handler* h = registries().notices; h; h = h->next) hooks += h->handler == check_services;
    EXPECT_EQ(hooks, 1);
    int events = 0;
    // Slots are reused storage, so the function pointer counts only while the slot is marked
    // active.
    for (const auto& slot : state().events.slots)
        events += slot.active == EVENT_YES && slot.function == services_query_event;
    EXPECT_EQ(events, 1);
    // find_event() yields a slot index, looked up by function and argument; the 0 is the argument
    // the event was registered with.
    const auto& slot = state().events.slots[static_cast<std::size_t>(find_event(services_query_event, 0))];
    EXPECT_STREQ(slot.name, "check_services");
    EXPECT_EQ(slot.interval, 60);
}

TEST_F(ServicesReports, LinesFromTheServices) {
    // The rows share one fixture, so `services` stays accepted throughout. In the clone rows, a
    // detail line counts only if it names the monitored server, compared without regard to case
    // but reported as spelled. The first counted line brings the report and the ban, the second
    // and third bring a report only, and later ones bring nothing: c1 to c5 give three reports and
    // one KLINE. Lines about irc2.test use up none of the three. In the impostor row the final
    // detail line comes from the real services and still does nothing, because the impostor's
    // header was not taken as an open report.
    const Case cases[] = {
        {"drone line",
         {from_services("drone1!~dr@10.0.0.5")},
         {"services.test reports drone drone1"},
         {"PRIVMSG #mon :services.test reports drone drone1", "KLINE *@10.0.0.5 :Drones"}},
        {"drone line with a leading colon and more words",
         {from_services(":drone2!dr@dial5.example.com is a drone")},
         {"services.test reports drone drone2"},
         {"PRIVMSG #mon :services.test reports drone drone2", "KLINE *@dial5.example.com :Drones"}},
        {"drone line without @", {from_services("drone3!nohost")}, {}, {}},
        {"header and five detail lines: three reports, one action",
         {header, detail("c1", "irc.test"), detail("c2", "irc.test"), detail("c3", "IRC.TEST"),
          detail("c4", "irc.test"), detail("c5", "irc.test")},
         {report("c1 on irc.test"), report("c2 on irc.test"), report("c3 on IRC.TEST")},
         {"PRIVMSG #mon :" + report("c1 on irc.test"), "KLINE *@10.0.0.9 :Clones on multiple servers",
          "PRIVMSG #mon :" + report("c2 on irc.test"), "PRIVMSG #mon :" + report("c3 on IRC.TEST")}},
        {"detail lines about other servers do not count",
         {header, detail("r1", "irc2.test"), detail("c1", "irc.test"), detail("r2", "irc2.test"),
          detail("r3", "irc2.test"), detail("c2", "irc.test"), detail("c3", "irc.test"), detail("c4", "irc.test")},
         {report("c1 on irc.test"), report("c2 on irc.test"), report("c3 on irc.test")},
         {"PRIVMSG #mon :" + report("c1 on irc.test"), "KLINE *@10.0.0.9 :Clones on multiple servers",
          "PRIVMSG #mon :" + report("c2 on irc.test"), "PRIVMSG #mon :" + report("c3 on irc.test")}},
        {"a new header starts a new report with its own action",
         {header, detail("c1", "irc.test"), from_services("user2@10.0.0.10 - 12 users"), detail("d1", "irc.test")},
         {report("c1 on irc.test"), "services.test reports 12 cloning user2@10.0.0.10 nick d1 on irc.test"},
         {"PRIVMSG #mon :" + report("c1 on irc.test"), "KLINE *@10.0.0.9 :Clones on multiple servers",
          "PRIVMSG #mon :services.test reports 12 cloning user2@10.0.0.10 nick d1 on irc.test",
          // Mask style 0x321: a user without "~" keeps its name behind a "*".
          "KLINE *user2@10.0.0.10 :Clones on multiple servers"}},
        {"detail line before any header", {detail("c1", "irc.test")}, {}, {}},
        {"header whose user@host has no @",
         {from_services("nobody - 5 users"), detail("c1", "irc.test")}, {}, {}},
        {"\"users\" after \"on\" is no header",
         {from_services("~cl@10.0.0.9 on users"), detail("c1", "irc.test")}, {}, {}},
        {"a text without a space", {from_services("users")}, {}, {}},
        {"another source: the server is asked where it is, and nothing is done before it answers",
         {":impostor!svc@services.test NOTICE mon :drone1!~dr@10.0.0.5",
          ":impostor!svc@services.test NOTICE mon :~cl@10.0.0.9 - 5 users", detail("c1", "irc.test")},
         {}, {"WHOIS impostor"}},
        {"the monitored server itself is not the services",
         {":irc.test NOTICE mon :drone1!~dr@10.0.0.5"}, {}, {}},
        {"the source name compared ignoring case",
         {":SERVICES!svc@services.test NOTICE mon :drone4!~dr@10.0.0.6"},
         {"services.test reports drone drone4"},
         {"PRIVMSG #mon :services.test reports drone drone4", "KLINE *@10.0.0.6 :Drones"}},
        {"a NOTICE without text", {":services!svc@services.test NOTICE mon"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detection().services_report = services_clone_report{};
        for (const std::string& line : c.input) from_server(line);
        EXPECT_EQ(to_plain(), c.to_opers);
        EXPECT_EQ(to_server(), c.to_server);
        // Throws away output the row did not read, such as the warnings, so the next row starts
        // empty.
        drain();
    }
}

// Follows one nick through two identities. A verdict belongs to the nick together with its
// user@host, and is good for a minute.
TEST_F(ServicesReports, OnlyASenderOnTheServicesServerIsHeard) {
    // A user holding the services' nick on the monitored server: one WHOIS,
    // its lines wait, and are dropped when the server places it elsewhere.
    detection().services_senders.clear();
    const std::string fake = ":OperServ!~fake@127.0.0.9 NOTICE mon :";
    // Three notices arrive before the answer, in the drone, header and detail forms. They share a
    // single WHOIS, and later a single warning.
    from_server(fake + "victim!~v@home.victim.example.org");
    from_server(fake + "~v2@cable.other.example.com - 5 users");
    from_server(fake + "- victim2 on irc.test");
    EXPECT_EQ(to_server(), lines{"WHOIS OperServ"});
    whois("OperServ", "~fake", "127.0.0.9", "irc.test");
    EXPECT_EQ(to_warn(), lines{"Ignoring services report from OperServ: not on services.test"});
    EXPECT_EQ(to_server(), lines{});
    EXPECT_EQ(to_plain(), lines{});
    // Within the minute it is not asked about again, nor reported again.
    at(30);
    // The refusal is remembered, so this line is dropped silently: no new WHOIS and no second
    // warning.
    from_server(fake + "victim!~v@home.victim.example.org");
    EXPECT_EQ(to_server(), lines{});
    EXPECT_EQ(to_warn(), lines{});

    // The real services, on their server: the held lines count in order.
    const std::string real = ":OperServ!svc@services.test NOTICE mon :";
    // Header and detail are both held here. They must be replayed in arrival order, since a detail
    // line handled before its header would count for nothing.
    from_server(real + "drone9!~d@10.0.0.7");
    from_server(real + "~cl@10.0.0.9 - 5 users");
    from_server(real + "- c1 on irc.test");
    EXPECT_EQ(to_server(), lines{"WHOIS OperServ"});  // another user@host: asked anew
    // The server name in capitals still matches the configured "services.test".
    whois("OperServ", "svc", "services.test", "SERVICES.TEST");
    EXPECT_EQ(to_server(), (lines{"PRIVMSG #mon :services.test reports drone drone9", "KLINE *@10.0.0.7 :Drones",
                                  "PRIVMSG #mon :" + report("c1 on irc.test"),
                                  "KLINE *@10.0.0.9 :Clones on multiple servers"}));
    EXPECT_EQ(to_warn(), (lines{"services.test reports drone drone9", report("c1 on irc.test")}));  // no "Ignoring"
    // After the minute the server is asked again.
    at(100);
    // The acceptance dates from second 30, so at 100 it is 70 seconds old and has lapsed. The line
    // is held again and no report or ban goes out yet.
    from_server(real + "drone8!~d@10.0.0.8");
    EXPECT_EQ(to_server(), lines{"WHOIS OperServ"});
}

TEST_F(ServicesReports, AWhoisThatShowsAnotherClientTrustsNobody) {
    detection().services_senders.clear();
    // The nick changed hands between the report and the answer.
    from_server(":OperServ!~fake@127.0.0.9 NOTICE mon :victim!~v@home.victim.example.org");
    whois("OperServ", "svc", "services.test", "services.test");
    EXPECT_EQ(to_server(), lines{"WHOIS OperServ"});
    EXPECT_EQ(to_warn(), lines{"Ignoring services report from OperServ: not on services.test"});
    // A nick that is not there at all: 401, then the end.
    from_server(":gone!~g@127.0.0.8 NOTICE mon :victim!~v@home.victim.example.org");
    // No 311 or 312 comes for this nick, so there is no server to compare. The held line is
    // dropped with the same warning as for a wrong server.
    from_server(":irc.test 401 mon gone :No such nick/channel");
    from_server(":irc.test 318 mon gone :End of /WHOIS list.");
    EXPECT_EQ(to_warn(), lines{"Ignoring services report from gone: not on services.test"});
    EXPECT_EQ(to_server(), lines{"WHOIS gone"});
    // A NOTICE to a channel is nobody's report.
    from_server(":chatty!~c@127.0.0.7 NOTICE #mon :see joe!~j@h.example.com");
    // The text has the nick!user@host form of a drone line, but the target is #mon rather than the
    // monitor's own nick, so not even a WHOIS is sent.
    EXPECT_EQ(to_server(), lines{});
    // An answer nobody asked for changes nothing.
    whois("stranger", "s", "services.test", "services.test");
    from_server(":stranger!s@services.test NOTICE mon :drone1!~dr@10.0.0.5");
    // Had the unrequested answer been stored, this notice would have been accepted and a KLINE
    // sent. The WHOIS shows that the sender is still unknown.
    EXPECT_EQ(to_server(), lines{"WHOIS stranger"});
}

TEST_F(ServicesReports, DroneIsLoggedAndNeverWarnedAsAViolation) {
    from_server(from_services("drone1!~dr@10.0.0.5"));
    // The log line adds the user@host in brackets, which the line shown to opers leaves out.
    EXPECT_NE(main_log().find("services.test reports drone drone1 [~dr@10.0.0.5]\n"), std::string::npos) << main_log();
    // Other detections warn with the word "violation"; a drone report must stay a plain report
    // line.
    for (const auto& line : to_warn()) EXPECT_EQ(line.find("violation"), std::string::npos) << line;
}

TEST_F(ServicesReports, ExemptClientsGetNothing) {
    // An exemption holds a set of actions as bits, so the mask is built from the index found at
    // run time.
    const std::uint32_t sclone_bit = 1u << *find_action("sclone");
    const std::uint32_t drone_bit = 1u << *find_action("drone");
    ASSERT_TRUE(add_exempt_entry("*", "10.0.0.5", drone_bit));
    ASSERT_TRUE(add_exempt_entry("~cl", "10.0.0.*", sclone_bit));
    from_server(from_services("drone1!~dr@10.0.0.5"));
    from_server(header);
    from_server(detail("c1", "irc.test"));
    EXPECT_EQ(to_plain(), lines{});
    EXPECT_EQ(to_server(), lines{});
    EXPECT_EQ(main_log().find("reports drone"), std::string::npos);

    // Each exemption covers its own action only.
    from_server(from_services("drone2!~cl@10.0.0.9"));
    EXPECT_EQ(to_plain(), lines{"services.test reports drone drone2"});
    from_server(from_services("~dr@10.0.0.5 - 4 users"));
    from_server(detail("d1", "irc.test"));
    EXPECT_EQ(to_plain(), lines{"services.test reports 4 cloning ~dr@10.0.0.5 nick d1 on irc.test"});
}

TEST_F(ServicesReports, WarningsFollowTheActionsMethod) {
    // Ban only: no report lines, the ban still goes out.
    action_at(*find_action("drone"))->method = METHOD_KLINE;
    from_server(from_services("drone1!~dr@10.0.0.5"));
    EXPECT_EQ(to_plain(), lines{});
    EXPECT_EQ(to_server(), lines{"KLINE *@10.0.0.5 :Drones"});
    // DCC warning only, no channel.
    action_at(*find_action("sclone"))->method = METHOD_DCCWARN;
    from_server(header);
    from_server(detail("c1", "irc.test"));
    EXPECT_EQ(to_plain(), lines{report("c1 on irc.test")});
    EXPECT_EQ(to_server(), lines{});
}

TEST_F(ServicesReports, WithoutAConfiguredSourceNothingIsAccepted) {
    // SetUp had `services` accepted under the old setting. Clearing the name must override that,
    // and must not start a WHOIS either.
    state().config.services_server.clear();
    // An empty prefix nick must not pass for an empty setting.
    from_server(":!svc@services.test NOTICE mon :drone1!~dr@10.0.0.5");
    from_server(from_services("drone1!~dr@10.0.0.5"));
    EXPECT_EQ(to_plain(), lines{});
    EXPECT_EQ(to_server(), lines{});
}

TEST_F(ServicesReports, TheEventAsksWhileOperedAndAnAddressIsSet) {
    // Called directly, without the scheduler, so the two conditions can be tested apart from the
    // timing.
    services_query_event(0);
    EXPECT_EQ(to_server(), (lines{"PRIVMSG OperServ@services.test :clones 4",
                                  "PRIVMSG OperServ@services.test :drones irc.test"}));
    state().link.opered = false;
    services_query_event(0);
    EXPECT_EQ(to_server(), lines{});
    // Opered status is restored first, so that the empty address is the sole cause of the silence
    // below.
    state().link.opered = true;
    state().config.services_address.clear();
    services_query_event(0);
    EXPECT_EQ(to_server(), lines{});
}

TEST_F(ServicesReports, TheEventRunsEverySixtySeconds) {
    // Checks both sides of the limit: nothing at 59, a run at 60. The next run is due 60 seconds
    // after that, so 119 is silent and 120 is not.
    at(59);
    run_events();
    EXPECT_EQ(to_server(), lines{});
    at(60);
    run_events();
    // The two lines are the clones and the drones requests, which one run sends together.
    EXPECT_EQ(to_server().size(), 2u);
    at(119);
    run_events();
    EXPECT_EQ(to_server(), lines{});
    at(120);
    run_events();
    EXPECT_EQ(to_server().size(), 2u);
}
