// The report and search commands over a small network learned from TRACE
// replies and connect notices, typed into the chat of a registered oper:
// the exact lines of every report, the argument rules and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/commands/command_dispatch.hpp"
#include "tests/monitor/commands/chat_fixture.hpp"
#include "tests/monitor/detect/detect_fixture.hpp"

using lines = std::vector<std::string>;

namespace {

// A typed command goes in through the oper's chat, the lines it sets off are read back, and the
// two lists are compared whole, so order, count, spacing and wording all have to agree. Most tests
// first load one shared set of clients. The expected listings depend on both the arrival order of
// those clients and the hash buckets of their keys, so adding or moving a client, or changing a
// hash, alters expected lines in several tests. Tests that need other clients, or none, skip that
// set and begin with empty tables.
struct command_case {
    std::string line;
    lines expected;
};

// One registered oper serves all the cases of a test, so what a command leaves behind in that chat
// would show up in the answer to the next one.
class ReportTest : public detect_test::DetectTest {
protected:
    // The base fixture comes first, since the rest builds on its state. The command table is
    // emptied before it is filled, so every test begins with the same rows whatever ran before it.
    // The chat gets its registered flag directly, so no test has to type a password first.
    void SetUp() override {
        DetectTest::SetUp();
        clear_command_table();
        init_command_table();
        oper_ = std::make_unique<monitor_test::Chat>("oper", FLAG_OPER | FLAG_REGISTERED);
        drain();
    }
    // Undoes SetUp in reverse: the chat goes first, while the command table and the base fixture's
    // state still exist.
    void TearDown() override {
        oper_.reset();
        clear_command_table();
        DetectTest::TearDown();
    }

    /// A client learned from a hybrid TRACE reply.
    void traced(const std::string& nick, const std::string& user, const std::string& host, const std::string& ip,
                const std::string& cls = "users") {
        // The flag stays up after the call. fill_network lowers it again before its connect
        // notices; the tests that call traced on their own leave it up.
        state().link.trace_in_progress = true;
        from_server(":irc.test 205 mon User " + cls + " " + nick + "[" + user + "@" + host + "] (" + ip + ") 0 0");
    }

    /// What the oper's chat receives for `line`.
    lines answer(const std::string& line) {
        // Typing and reading are paired here so that each call returns the lines of its own
        // command alone; expect_all compares whole answers and relies on that.
        oper_->type(line);
        return oper_->lines();
    }

    /// Runs every case and names the failing command line.
    void expect_all(const std::vector<command_case>& cases) {
        // EXPECT rather than ASSERT, so one wrong report does not hide the results of the cases
        // after it.
        for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
    }

    /// The network of these tests. The buckets of their keys decide the
    /// order of every listing: in domaintable 10.5.5.* is 1134, 10.9.9.*
    /// 1636, example.com, example.net and example.org share 1860 (their
    /// first four characters), test.org is 2646 and v6host 2837; in
    /// usertable ~ann is 308, ~z 1348, ~bob 1573, ~q 2045, web 2355, ~joe
    /// 2497; in host_table shell.test.org is 210 and every dial* host 2395;
    /// in iptable 10.1.2 is 632, 10.5.5 1134, 172.16.0 1604, 10.9.9 1636,
    /// 192.168.0 2116. Chains list the newest client first.
    void fill_network() {
        // n1 to n5 are one user in one domain and one address block, which makes the group of five
        // in .bots, .umulti and .vbots. n6 adds a sixth client to the block under another user, so
        // .vmulti counts 6 for 10.1.2.*.
        traced("n1", "~joe", "dial1.example.com", "10.1.2.1");
        traced("n2", "~joe", "dial2.example.com", "10.1.2.2");
        traced("n3", "~joe", "dial3.example.com", "10.1.2.3");
        // n4 and n5 differ from n1 to n3 in class. A group is printed with the class of its newest
        // client, so all five ~joe clients appear under {dialup} because of n5.
        traced("n4", "~joe", "dial4.example.com", "10.1.2.4", "dialup");
        traced("n5", "~joe", "dial4.example.com", "10.1.2.5", "dialup");
        // Third client on dial4, with a different user: .hmulti counts hosts alone and reaches 3,
        // showing {users} because n6 is the newest there.
        traced("n6", "~ann", "dial4.example.com", "10.1.2.6");
        // A host that is a plain address has its block as its domain, so these three group as
        // 10.9.9.* with no "*." in front.
        traced("n7", "~bob", "10.9.9.7", "10.9.9.7");
        traced("n8", "~bob", "10.9.9.8", "10.9.9.8");
        traced("n9", "~bob", "10.9.9.9", "10.9.9.9");
        traced("n10", "web", "example.org", "192.168.0.1");
        traced("n11", "web", "www.example.org", "192.168.0.2");
        traced("n12", "web", "irc.example.org", "192.168.0.3");
        // [ and { are one character to the server; all three share the
        // bucket of ~ann.
        traced("n13", "~ann[", "shell.test.org", "172.16.0.13");
        // The reports treat this name in two ways. .umulti counts n13 to n15 as one user with 3
        // connections, while .bots and .vbots keep the spellings apart as 2 and 1, below their
        // default threshold of 3.
        traced("n14", "~ann{", "shell.test.org", "172.16.0.14");
        traced("n15", "~ann[", "shell.test.org", "172.16.0.15");
        // Covers three edge cases at once: a host without a dot, which is its own domain; an
        // address that .list leaves out but .vlist shows; and the class "unknown", which puts "1
        // unknown class" at the end of every class report on this network.
        traced("n16", "~v6", "v6host", "fe80::1", "unknown");
        state().link.trace_in_progress = false;
        at(0);
        // zed and qwxzkpt share the block 10.5.5 but not a domain: zed counts under example.net,
        // qwxzkpt under 10.5.5.*. Two clients are too few for the default .vmulti, so the block is
        // absent there.
        connect("zed", "~z", "zed.example.net", "10.5.5.5", "users", "Zed the bot");
        at(40);
        connect("qwxzkpt", "~q", "10.5.5.7", "10.5.5.7", "users", "random");
        // Sixteen traced clients and two connects. A failure here leaves only fill_network, not
        // the calling test, which then goes on and fails in its own comparisons as well.
        ASSERT_EQ(clients(), 18u);
        drain();
    }

    // Held by pointer so that SetUp can create it after the command table is filled and TearDown
    // can destroy it before the table is cleared.
    std::unique_ptr<monitor_test::Chat> oper_;
};

}  // namespace

// The arrow marks groups well above the threshold in force. One more than the threshold is not
// enough: 2 at threshold 1 and 6 at threshold 5 stay plain. Two more is: 3 at threshold 1 and 5 at
// threshold 3 are marked. The same group can therefore change its look with the argument, as ~joe
// does between .umulti and .umulti 5.
TEST_F(ReportTest, MultiLoginGroupsPerTable) {
    fill_network();
    // The argument rules differ by command. .bots accepts 1, whereas .umulti and .hmulti raise
    // anything below 3 to 3 and say so, with the word "x" treated like a low number. Groups follow
    // bucket order, not size: under .hmulti, shell.test.org (210) precedes dial4.example.com
    // (2395).
    expect_all({
        {".bots",
         {"Multiple clients from the following userhosts:",
          "      3 connections -- ~bob@10.9.9.* {users}",
          // A host that is its own domain is covered by "*example.org".
          "      3 connections -- web@*example.org {users}",
          " ==>  5 connections -- ~joe@*.example.com {dialup}"}},
        {".bots 1",
         {"Multiple clients from the following userhosts:",
          "      1 connections -- ~q@10.5.5.* {users}",
          " ==>  3 connections -- ~bob@10.9.9.* {users}",
          "      1 connections -- ~z@*.example.net {users}",
          " ==>  3 connections -- web@*example.org {users}",
          "      1 connections -- ~ann@*.example.com {users}",
          " ==>  5 connections -- ~joe@*.example.com {dialup}",
          "      2 connections -- ~ann[@*.test.org {users}",
          "      1 connections -- ~ann{@*.test.org {users}",
          "      1 connections -- ~v6@*v6host {unknown}"}},
        {".bots 6", {"No multiple logins found."}},
        {".umulti",
         {"Multiple clients from the following usernames:",
          "      3 connections -- ~ann[@* {users}",
          "      3 connections -- ~bob@* {users}",
          "      3 connections -- web@* {users}",
          " ==>  5 connections -- ~joe@* {dialup}"}},
        {".umulti 1",
         {"Using a threshold less than 3 is forbidden, changed to 3",
          "Multiple clients from the following usernames:",
          "      3 connections -- ~ann[@* {users}",
          "      3 connections -- ~bob@* {users}",
          "      3 connections -- web@* {users}",
          " ==>  5 connections -- ~joe@* {dialup}"}},
        {".umulti 5", {"Multiple clients from the following usernames:", "      5 connections -- ~joe@* {dialup}"}},
        {".umulti 6", {"No multiple logins found."}},
        {".hmulti",
         {"Multiple clients from the following userhosts:",
          "      3 connections -- *@shell.test.org {users}",
          "      3 connections -- *@dial4.example.com {users}"}},
        {".hmulti x",
         {"Using a threshold less than 3 is forbidden, changed to 3",
          "Multiple clients from the following userhosts:",
          "      3 connections -- *@shell.test.org {users}",
          "      3 connections -- *@dial4.example.com {users}"}},
        {".hmulti 4", {"No multiple logins found."}},
        {".vmulti",
         {"Multiple clients from the following ip blocks:",
          " ==>  6 connections -- 10.1.2.*",
          "      3 connections -- 172.16.0.*",
          "      3 connections -- 10.9.9.*",
          "      3 connections -- 192.168.0.*"}},
        // 0 stands for 5.
        {".vmulti 0", {"Multiple clients from the following ip blocks:", "      6 connections -- 10.1.2.*"}},
        {".vmulti 7", {"No multiple virtual logins found."}},
        {".vbots",
         {"Multiple clients from the following userhosts:",
          " ==>  5 connections -- ~joe@10.1.2.* {dialup}",
          "      3 connections -- ~bob@10.9.9.* {users}",
          "      3 connections -- web@192.168.0.* {users}"}},
        {".vbots 0", {"Multiple clients from the following userhosts:", "      5 connections -- ~joe@10.1.2.* {dialup}"}},
        {".vbots 6", {"No multiple virtual logins found."}},
    });
}

// A plain mask for .ulist or .hlist is widened to a full user@host mask, and the header shows the
// result: "web" becomes web@* and "example.org" becomes *@example.org. With -r the pattern stays
// as typed and is tried on the user or the host alone, which is why ^example\.org$ finds n10
// although its full form starts with web@. Only .list matches an expression against user@host as a
// whole.
TEST_F(ReportTest, UserHostSearches) {
    fill_network();
    // .ulist and .hlist answer with this same text, .list included. .vlist and .gecos name
    // themselves in theirs, so they cannot share the constant.
    const std::string refusal = "Listing all users is not recommended.  To do it anyway, use '.list ?*@*'.";
    expect_all({
        {".list *@dial4.example.com",
         {"The following clients match *@dial4.example.com:",
          "  n6 (~ann@dial4.example.com) [10.1.2.6] {users}",
          "  n5 (~joe@dial4.example.com) [10.1.2.5] {dialup}",
          "  n4 (~joe@dial4.example.com) [10.1.2.4] {dialup}",
          "3 matches for *@dial4.example.com found"}},
        // Wildcards ignore case; an address that is not a number is not shown.
        {".list *@V6HOST", {"The following clients match *@V6HOST:", "  n16 (~v6@v6host) {unknown}",
                            "1 matches for *@V6HOST found"}},
        {".list nobody@*", {"No matches for nobody@* found"}},
        {".list *", {refusal}},
        {".list *@*", {refusal}},
        {".list", {"Usage: .list [-r] <wildcarded/regex userhost>"}},
        {".list -r", {"Usage: .list [-r] <wildcarded/regex userhost>"}},
        {".list one two", {"Usage: .list [-r] <wildcarded/regex userhost>"}},
        // A regular expression, case-sensitive, "-r" in any case.
        {".list -R ^web@(www|irc)\\.",
         {"The following clients match ^web@(www|irc)\\.:",
          "  n12 (web@irc.example.org) [192.168.0.3] {users}",
          "  n11 (web@www.example.org) [192.168.0.2] {users}",
          "2 matches for ^web@(www|irc)\\. found"}},
        {".list -r ^WEB@", {"No matches for ^WEB@ found"}},
        {".ulist web",
         {"The following clients match web@*:",
          "  n12 (web@irc.example.org) [192.168.0.3] {users}",
          "  n11 (web@www.example.org) [192.168.0.2] {users}",
          "  n10 (web@example.org) [192.168.0.1] {users}",
          "3 matches for web@* found"}},
        // A regular expression for the user name sees the user name alone:
        // "$" ends there, and ~ann[ and ~ann{ do not match.
        {".ulist -r ^~ann$",
         {"The following clients match ^~ann$:", "  n6 (~ann@dial4.example.com) [10.1.2.6] {users}",
          "1 matches for ^~ann$ found"}},
        {".ulist *", {refusal}},
        {".ulist -r", {"Usage: .ulist [-r] <wildcarded/regex username>"}},
        {".hlist example.org",
         {"The following clients match *@example.org:", "  n10 (web@example.org) [192.168.0.1] {users}",
          "1 matches for *@example.org found"}},
        {".hlist -r ^example\\.org$",
         {"The following clients match ^example\\.org$:", "  n10 (web@example.org) [192.168.0.1] {users}",
          "1 matches for ^example\\.org$ found"}},
        {".hlist *", {refusal}},
        {".hlist", {"Usage: .hlist [-r] <wildcarded/regex host>"}},
    });
}

// .vlist walks iptable and matches user@address. .nfind and .gecos follow domaintable, so n1*
// lists n12 to n10 and n1 (bucket 1860) before n15 to n13 (2646) and n16 (2837). The three colons
// after @fe80 are the two of the pattern and the one that ends the header.
TEST_F(ReportTest, AddressNickAndGecosSearches) {
    fill_network();
    expect_all({
        // In iptable order, the address always shown.
        {".vlist ~bob@10.9.9.*",
         {"The following clients match ~bob@10.9.9.*:",
          "  n9 (~bob@10.9.9.9) [10.9.9.9] {users}",
          "  n8 (~bob@10.9.9.8) [10.9.9.8] {users}",
          "  n7 (~bob@10.9.9.7) [10.9.9.7] {users}",
          "3 matches for ~bob@10.9.9.* found"}},
        {".vlist -r @fe80::",
         {"The following clients match @fe80:::", "  n16 (~v6@v6host) [fe80::1] {unknown}",
          "1 matches for @fe80:: found"}},
        {".vlist *@*", {"Listing all users is not recommended.  To do it anyway, use '.vlist ?*@*'."}},
        {".vlist", {"Usage: .vlist <wildcarded/regexp ip>"}},
        {".nfind n1*",
         {"The following clients match n1*:",
          "  n12 (web@irc.example.org) [192.168.0.3] {users}",
          "  n11 (web@www.example.org) [192.168.0.2] {users}",
          "  n10 (web@example.org) [192.168.0.1] {users}",
          "  n1 (~joe@dial1.example.com) [10.1.2.1] {users}",
          "  n15 (~ann[@shell.test.org) [172.16.0.15] {users}",
          "  n14 (~ann{@shell.test.org) [172.16.0.14] {users}",
          "  n13 (~ann[@shell.test.org) [172.16.0.13] {users}",
          "  n16 (~v6@v6host) [fe80::1] {unknown}",
          "8 matches for n1* found"}},
        // Every nick: no refusal for the nick search.
        {".nfind -r ^n[0-9]$",
         {"The following clients match ^n[0-9]$:",
          "  n9 (~bob@10.9.9.9) [10.9.9.9] {users}",
          "  n8 (~bob@10.9.9.8) [10.9.9.8] {users}",
          "  n7 (~bob@10.9.9.7) [10.9.9.7] {users}",
          "  n6 (~ann@dial4.example.com) [10.1.2.6] {users}",
          "  n5 (~joe@dial4.example.com) [10.1.2.5] {dialup}",
          "  n4 (~joe@dial4.example.com) [10.1.2.4] {dialup}",
          "  n3 (~joe@dial3.example.com) [10.1.2.3] {users}",
          "  n2 (~joe@dial2.example.com) [10.1.2.2] {users}",
          "  n1 (~joe@dial1.example.com) [10.1.2.1] {users}",
          "9 matches for ^n[0-9]$ found"}},
        {".nfind", {"Usage: .nfind [-r] <wildcarded/regexp nick>"}},
        // Only clients seen connecting have a gecos.
        {".gecos ?*",
         {"The following clients match ?*:",
          "  qwxzkpt (~q@10.5.5.7) [10.5.5.7] {users} [random]",
          "  zed (~z@zed.example.net) [10.5.5.5] {users} [Zed the bot]",
          "2 matches for ?* found"}},
        {".gecos -r bot$",
         {"The following clients match bot$:", "  zed (~z@zed.example.net) [10.5.5.5] {users} [Zed the bot]",
          "1 matches for bot$ found"}},
        {".gecos *", {"Listing all users is not recommended.  To do it anyway, use '.gecos ?*'."}},
        {".gecos *@*", {"Listing all users is not recommended.  To do it anyway, use '.gecos ?*'."}},
        {".gecos", {"Usage: .gecos [-r] <wildcarded/regex gecos>"}},
    });
    // The nick search's header shows at most 150 characters of the mask.
    const std::string long_mask = "q" + std::string(199, '*');
    // The mask is 200 characters long, so the header keeps the q and 149 stars while the closing
    // line still carries all 200. Only one nick starts with q, so one client matches.
    EXPECT_EQ(answer(".nfind " + long_mask),
              (lines{"The following clients match " + long_mask.substr(0, 150) + ":",
                     "  qwxzkpt (~q@10.5.5.7) [10.5.5.7] {users}", "1 matches for " + long_mask + " found"}));
}

// The mask ?* needs at least one character before the @, which every client here has, so it
// matches everybody and yet is not the refused *@*.
TEST_F(ReportTest, EverybodyIsListedWithTheAdvisedMask) {
    fill_network();
    const lines all = answer(".list ?*@*");
    // A header, 18 clients and a closing line. It has to be an ASSERT, because the checks below
    // index up to 18.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front(), "The following clients match ?*@*:");
    // Index 1 is the first client, from the lowest domaintable bucket in use (10.5.5.*, 1134);
    // index 18 is the last, from the highest (v6host, 2837).
    EXPECT_EQ(all[1], "  qwxzkpt (~q@10.5.5.7) [10.5.5.7] {users}");
    EXPECT_EQ(all[18], "  n16 (~v6@v6host) {unknown}");
    EXPECT_EQ(all.back(), "18 matches for ?*@* found");
}

// The searches must share the same limits and error wording, so the same two bad patterns go
// through each of the six commands.
TEST_F(ReportTest, RegularExpressionsThatDoNotCompileOrAreTooLong) {
    fill_network();
    for (const std::string command : {".list", ".ulist", ".hlist", ".vlist", ".nfind", ".gecos"}) {
        const lines broken = answer(command + " -r (unclosed");
        // Has to stop the test when it fails: broken[0] is read right after it.
        ASSERT_EQ(broken.size(), 1u) << command;
        // Only the prefix is fixed here; the next check asks that some reason follows it, without
        // tying the test to its wording.
        EXPECT_TRUE(broken[0].starts_with("Error compiling regular expression: ")) << broken[0];
        EXPECT_GT(broken[0].size(), std::string("Error compiling regular expression: ").size()) << broken[0];
        // One character over the limit. Together with the 256-character search after the loop,
        // this pins the boundary from both sides.
        EXPECT_EQ(answer(command + " -r " + std::string(257, 'a')),
                  (lines{"Error compiling regular expression: longer than 256 characters"}))
            << command;
    }
    // 256 characters are compiled and searched.
    EXPECT_EQ(answer(".nfind -r " + std::string(256, 'a')), (lines{"No matches for " + std::string(256, 'a') + " found"}));
    // The monitor still answers.
    EXPECT_EQ(answer(".hmulti 4"), (lines{"No multiple logins found."}));
}

// Every pattern stays under the 256-character limit, so it reaches the compiler instead of being
// turned away for its length: the longest is 18 + 200 + 1 = 219 characters. Repeating a plus does
// not change what matches, so the valid patterns must find the same clients as with a single plus.
TEST_F(ReportTest, PatternsThatOnceExhaustedMemoryAreAnsweredAtOnce) {
    fill_network();
    const std::string plus40(40, '+');
    const std::string plus200(200, '+');
    const std::string web = "^web@(www|irc)?\\.?(example\\.org)";
    expect_all({
        {".list -r (a.org" + plus40 + "$", {"Error compiling regular expression: missing ): (a.org" + plus40 + "$"}},
        {".list -r (a.org" + plus200 + "$", {"Error compiling regular expression: missing ): (a.org" + plus200 + "$"}},
        {".list -r " + web + plus40 + "$",
         {"The following clients match " + web + plus40 + "$:",
          "  n12 (web@irc.example.org) [192.168.0.3] {users}",
          "  n11 (web@www.example.org) [192.168.0.2] {users}",
          "  n10 (web@example.org) [192.168.0.1] {users}",
          "3 matches for " + web + plus40 + "$ found"}},
        {".hlist -r ^dial4.example.com" + plus200 + "$",
         {"The following clients match ^dial4.example.com" + plus200 + "$:",
          "  n6 (~ann@dial4.example.com) [10.1.2.6] {users}",
          "  n5 (~joe@dial4.example.com) [10.1.2.5] {dialup}",
          "  n4 (~joe@dial4.example.com) [10.1.2.4] {dialup}",
          "3 matches for ^dial4.example.com" + plus200 + "$ found"}},
        // Back-references are not offered.
        {".list -r ^(~joe)@\\1", {"Error compiling regular expression: invalid escape sequence: \\1"}},
    });
    // An ordinary command afterwards shows that the chat still gets its answers.
    EXPECT_EQ(answer(".hmulti 4"), (lines{"No multiple logins found."}));
}

// Class names are compared without regard to case but echoed as typed. The closing "7 domains
// found" counts all domains whatever the threshold: 10.5.5.*, 10.9.9.*, example.net, example.org,
// example.com, test.org and v6host. Without an argument the domains with 3 users are left out, so
// the default threshold lies above 3. Zero and words get the usage line.
TEST_F(ReportTest, ClassAndDomainReports) {
    fill_network();
    expect_all({
        {".class DIALUP",
         {"The following clients are in class DIALUP", "  n5 (~joe@dial4.example.com)", "  n4 (~joe@dial4.example.com)",
          "2 are in class DIALUP", "1 unknown class"}},
        {".classt dialup", {"2 are in class dialup", "1 unknown class"}},
        {".class nope", {"Nothing found in class nope", "1 unknown class"}},
        {".class", {"Usage: .class <class name>"}},
        {".classt", {"Usage: .classt <class name>"}},
        {".domains",
         {"Domains with most users on the server:", "  example.com                                6 users",
          "7 domains found"}},
        // Equal counts in the order the domains were first counted.
        {".domains 3",
         {"Domains with most users on the server:",
          "  example.com                                6 users",
          "  10.9.9.*                                   3 users",
          "  example.org                                3 users",
          "  test.org                                   3 users",
          "7 domains found"}},
        {".domains 7", {"No domains have 7 or more users."}},
        {".domains 0", {"Usage: .domains [min users]"}},
        {".domains few", {"Usage: .domains [min users]"}},
    });
}

TEST_F(ReportTest, DomainsAreCountedIgnoringCaseUnderTheFirstSpellingSeen) {
    // Example.COM (bucket 1828) is walked before example.com (1860) and
    // EXAMPLE.com (2171).
    traced("a2", "~a", "b.example.com", "10.0.0.2");
    // Learned second, yet its spelling names the total: the first spelling seen means first in the
    // walk over the buckets, not first to arrive. Buckets depend on case, so the three spellings
    // lie in different chains and have to be merged while counting.
    traced("a1", "~a", "a.Example.COM", "10.0.0.1");
    traced("a3", "~a", "c.EXAMPLE.com", "10.0.0.3");
    drain();
    // One line with 3 users and a total of 1 show that the spellings were merged, not merely
    // listed together.
    EXPECT_EQ(answer(".domains 3"), (lines{"Domains with most users on the server:",
                                           "  Example.COM                                3 users", "1 domains found"}));
}

// The oper's chat is not itself a client in the tables, so every report finds nothing. The closing
// forms still differ: .classt keeps its line for the unknown class and .seedrand its header, while
// .list prints no header when nothing matches.
TEST_F(ReportTest, ReportsOnEmptyTables) {
    expect_all({
        {".bots", {"No multiple logins found."}},
        {".vbots", {"No multiple virtual logins found."}},
        {".list joe@*", {"No matches for joe@* found"}},
        {".classt users", {"Nothing found in class users", "0 unknown class"}},
        {".domains 1", {"No domains have 1 or more users."}},
        {".seedrand", {"Searching *.  Threshold is 2500", "No matches for * found."}},
    });
}

TEST_F(ReportTest, RandomNickReport) {
    // Scores 1150, so the default threshold of 2500 hides it. Thresholds of 1000 and 1151 show it
    // and hide it again.
    traced("Jeremy", "~jr", "a.example.com", "10.0.0.1");
    traced("qwxzkpt", "~q", "b.example.com", "10.0.0.2");
    // One user: one chain, so the later of the equal scores comes first.
    traced("bcdf", "~r", "c.example.com", "10.0.0.3");
    // Scores 3150 like bcdf, which makes the tie that tests the order of equal scores.
    traced("bcdfg", "~r", "d.example.com", "10.0.0.4");
    drain();
    expect_all({
        {".seedrand",
         {"Searching *.  Threshold is 2500", "  5950 -- qwxzkpt (~q@b.example.com) [10.0.0.2]",
          "  3150 -- bcdfg (~r@d.example.com) [10.0.0.4]", "  3150 -- bcdf (~r@c.example.com) [10.0.0.3]",
          "3 matches for * found."}},
        {".seedrand BCD*",
         {"Searching BCD*.  Threshold is 2500", "  3150 -- bcdfg (~r@d.example.com) [10.0.0.4]",
          "  3150 -- bcdf (~r@c.example.com) [10.0.0.3]", "2 matches for BCD* found."}},
        {".seedrand Jer* 1000",
         {"Searching Jer*.  Threshold is 1000", "  1150 -- Jeremy (~jr@a.example.com) [10.0.0.1]",
          "1 match for Jer* found."}},
        {".seedrand Jer* 1151", {"Searching Jer*.  Threshold is 1151", "No matches for Jer* found."}},
        // A number alone is the threshold for every nick.
        {".seedrand 5000",
         {"Searching *.  Threshold is 5000", "  5950 -- qwxzkpt (~q@b.example.com) [10.0.0.2]",
          "1 match for * found."}},
        {".seedrand * abc", {"Usage: .seedrand [wildcard nick] [score threshold]"}},
        {".seedrand a 1 2", {"Usage: .seedrand [wildcard nick] [score threshold]"}},
    });
}

// The guest is an oper without the registered flag. The argument "x" is one that .domains would
// answer with its usage line, so the refusal has to come before any look at the arguments.
TEST_F(ReportTest, EveryReportNeedsARegisteredOper) {
    monitor_test::Chat guest("guest", FLAG_OPER);
    for (const std::string command : {"bots", "umulti", "hmulti", "vmulti", "vbots", "list", "ulist", "hlist",
                                      "vlist", "nfind", "gecos", "class", "classt", "domains", "seedrand"}) {
        guest.type("." + command + " x");
        EXPECT_EQ(guest.lines(), (lines{"You have not registered"})) << command;
        // Rows are looked up by the bare name, without the dot that is typed in the chat.
        const dcc_command* row = find_dcc_command(command);
        // Guards the dereference in the next line, and names the command whose row is not found.
        ASSERT_NE(row, nullptr) << command;
        // Both levels must lead to the same entry, so an admin gets the same report as a
        // registered oper.
        EXPECT_EQ(row->admin, row->registered) << command;
    }
}
