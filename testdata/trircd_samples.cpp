/*
 * Builds the trircd sample network in memory and generates large directories for measurements.
 * trircd_sample fills one TrircdData through the add_ functions, whose records refer to each other
 * by name, so a nickname or channel renamed in one function has to be renamed in the others.
 * trircd_write_bulk writes a directory from a small description first and then creates the four
 * large files anew, streaming records made from their index (userN, #chanN) through a few reused
 * objects, so that the bulk never sits in memory as a whole.
 */
#include "testdata/trircd_samples.hpp"

#include <fmt/format.h>

#include "testdata/db_writer_common.hpp"

namespace {

constexpr std::uint32_t T0 = 1136073600;  // 2006-01-01 00:00 UTC
constexpr std::uint32_t DAY = 86400;

// A nickname record with plausible last-seen details.
TrircdNick nick_record(const char* nick, const char* pass, std::uint32_t registered, const char* mask,
                       const char* realname) {
    TrircdNick n;
    n.nick = nick;
    n.pass = pass;
    n.registered = registered;
    n.last_seen = registered + 30 * DAY;
    n.last_usermask = mask;
    n.last_realname = realname;
    n.last_quit = "Quit: leaving";
    return n;
}

TrircdNick linked(const char* nick, const char* target, std::uint32_t registered, const char* mask) {
    TrircdNick n = nick_record(nick, "", registered, mask, "");
    // nick_record has set both, an empty realname and a quit message; a linked record leaves them
    // absent, which differs from an empty string.
    n.last_realname = std::nullopt;
    n.last_quit = std::nullopt;
    n.link = target;
    n.linked_tail = 1;
    return n;
}

void add_nicks(TrircdData& d) {
    TrircdNick alice = nick_record("Alice", "wonderland", T0, "alice@home.example.org", "Alice Liddell");
    alice.url = "http://alice.example.org/";
    alice.email = "alice@example.org";
    alice.link_count = 2;
    // Kill protection, secure, private; 0x0004 and bit 16 are not carried over.
    alice.flags = 0x0001 | 0x0008 | 0x0040 | 0x0004 | 0x00010000;
    alice.access = {"*alice@*.example.org", std::nullopt, "*@192.0.2.*"};
    alice.memomax = 30;
    alice.memos = {
        {1, 0x0003, T0 + 40 * DAY, "Bob", "Meeting moved to Friday."},
        {2, 0x0000, T0 + 41 * DAY, "Carol", "Can you op me in #help?"},
    };
    alice.channelcount = 1;
    alice.channelmax = 10;
    alice.language = 2;
    d.nicks.push_back(alice);
    d.nicks.push_back(linked("Alicia", "Alice", T0 + DAY, "alice@work.example.org"));
    // Linked to a linked nickname: it ends up in Alice's group as well.
    d.nicks.push_back(linked("alice_away", "Alicia", T0 + 2 * DAY, "alice@home.example.org"));
    // A forbidden name that was linked to Alice once.
    TrircdNick impostor = linked("AIice", "Alice", T0 + 3 * DAY, "x@evil.example.com");
    impostor.status = 0x0002;
    d.nicks.push_back(impostor);

    TrircdNick bob = nick_record("Bob", "builder", T0 + 4 * DAY, "bob@gw.example.net", "Bob the Builder");
    bob.email = "bob@example.net";
    bob.status = 0x0004;  // never expires
    bob.flags = 0x80000000u | 0x0002;
    bob.suspension = TrircdSuspension{"Carol", "Abuse of services", T0 + 50 * DAY, T0 + 80 * DAY};
    bob.access = {"bob@*.example.net"};
    bob.memomax = -1;
    bob.language = 5;
    d.nicks.push_back(bob);
    d.nicks.push_back(linked("bob_", "Bob", T0 + 5 * DAY, "bob@gw.example.net"));

    // Encrypted passwords: raw digests, here without control bytes.
    TrircdNick carol = nick_record("Carol", "\x9a\xe4\x7f\x31\xc8\xd2\x5b\xa0\xee\x42\x8f\x93\x61\xb7\xfa\x2c",
                                   T0 + 6 * DAY, "carol@shell.example.com", "Carol");
    carol.status = 0x0001;
    carol.flags = 0x0800;
    carol.memos = {{1, 0x0001, T0 + 45 * DAY, "Alice", "Thanks for the fix."}};
    carol.language = -1;
    d.nicks.push_back(carol);

    // The digest goes through a const char*, which ends at the first zero byte; a digest with 0x00
    // in it would be cut short.
    TrircdNick dave = nick_record("dave", "\xd4\x3d\x8c\xd9\x8f\x20\xb2\x44\xe9\x80\x59\x98\xec\xf8\x42\x7e",
                                  T0 + 7 * DAY, "dave@dsl.example.com", "Dave");
    dave.status = 0x0001 | 0x0004;
    dave.url = "http://dave.example.com/";
    d.nicks.push_back(dave);

    // A forbidden nickname: no group in the document.
    TrircdNick spammer = nick_record("Spammer", "", T0 + 8 * DAY, "", "");
    spammer.last_usermask = std::nullopt;
    spammer.last_realname = std::nullopt;
    spammer.last_quit = std::nullopt;
    spammer.status = 0x0002;
    d.nicks.push_back(spammer);
}

void add_ajoins(TrircdData& d) {
    TrircdAjoin alice;
    alice.nick = "Alice";
    alice.channels = {"#lobby", "#help", std::nullopt};
    alice.extra = TrircdExtra{"Alice", "greeting"};
    alice.authcode = 123456;
    // The unused null slot stands between two used ones, so a reader that stops at the first empty
    // slot would lose the last mask.
    alice.ignores = {{1, "spammer!*@*"}, {0, std::nullopt}, {1, "*!*@evil.example.com"}};
    alice.info = "Down the rabbit hole";
    alice.unused = 7;
    alice.tail = {1, 2};
    d.ajoins.push_back(alice);

    // Records of a linked nickname and of an unknown one change nothing.
    TrircdAjoin alicia;
    alicia.nick = "Alicia";
    alicia.channels = {"#elsewhere"};
    alicia.info = "not used";
    d.ajoins.push_back(alicia);

    TrircdAjoin bob;
    // The nickname record spells it Bob, so this one is found only when case is ignored.
    bob.nick = "bob";
    bob.authcode = 777;
    bob.authstate = 0x0002;  // already used: no pending code
    bob.ignores = {{1, std::nullopt}};
    d.ajoins.push_back(bob);

    TrircdAjoin nobody;
    nobody.nick = "Nobody";
    nobody.channels = {"#void"};
    d.ajoins.push_back(nobody);
}

// Makes an entry in use (first member 1); #lobby spells out its empty slot as {0, 0, std::nullopt}
// instead.
TrircdAccess access(const char* nick, std::uint16_t level) { return {1, level, nick}; }

void add_channels(TrircdData& d) {
    TrircdChannel lobby;
    lobby.name = "#lobby";
    lobby.founder = "Alice";
    lobby.successor = "Bob";
    lobby.founderpass = "lobbypass";
    lobby.desc = "General chat";
    lobby.url = "http://lobby.example.org/";
    lobby.email = "ops@example.org";
    lobby.registered = T0 + 10 * DAY;
    lobby.last_used = T0 + 60 * DAY;
    lobby.last_topic = "Welcome! Be nice & <polite>.";
    lobby.last_topic_setter = "Alice";
    lobby.last_topic_time = T0 + 59 * DAY;
    // Copied bits and bit 24; 0x0100 is not carried over.
    lobby.flags = 0x0001 | 0x0010 | 0x0020 | 0x0400 | 0x0100 | (1u << 24);
    lobby.levels = {5, 10, 20};
    lobby.access = {access("Bob", 10), access("Carol", 5), {0, 0, std::nullopt}, access("dave", 3),
                    access("Ghost", 4)};
    // The position of an entry counts: add_cforbids gives #lobby a list of times with the same
    // four slots. A second member of 1, as for troll, goes with a nickname, 0 with a mask.
    lobby.akicks = {
        {1, 0, "*!*@spam.example.com", "Spam", "Alice"},
        {0, 0, std::nullopt, std::nullopt, ""},
        {1, 1, "troll", "Go away", "Bob"},
        {1, 0, std::nullopt, "lost mask", "Bob"},
    };
    lobby.mlock_on = 0x0004 | 0x0020 | 0x0040 | 0x0080 | 0x0200 | (1u << 13);  // +ntklz, bit 9 has no letter
    lobby.mlock_off = 0x0001 | 0x0002 | (1u << 25);                         // -im, bit 25 has no entry
    // The lock above contains l and k, so the limit and the key are filled in to go with them.
    lobby.mlock_limit = 50;
    lobby.mlock_key = "sekrit";
    lobby.memos = {{1, 0x0105, T0 + 55 * DAY, "Carol", "Please update the topic."}};
    lobby.memomax = 10;
    lobby.entry_message = "Welcome to #lobby";
    d.channels.push_back(lobby);

    TrircdChannel help;
    help.name = "#help";
    help.founder = "Carol";
    help.successor = "Carol";  // the same as the founder: cleared
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    // 1u keeps the shift by 31 unsigned, where a 32-bit int would reach its sign bit.
    help.flags = 0x0200 | (1u << 26) | (1u << 31);
    help.suspension = TrircdSuspension{"Bob", "Under review", T0 + 62 * DAY, 0};
    help.access = {access("alicia", 9999)};
    help.mlock_on = 0x01FFFC00;  // every letter of bits 10 to 24
    help.mlock_off = 0x0100;     // -R
    d.channels.push_back(help);

    TrircdChannel warez;
    warez.name = "#warez";
    warez.flags = 0x0080;
    warez.registered = T0 + 15 * DAY;
    d.channels.push_back(warez);

    TrircdChannel oldclub;
    oldclub.name = "#oldclub";
    oldclub.founder = "Zed";  // dropped long ago: the channel goes too
    oldclub.registered = T0 + 16 * DAY;
    oldclub.akicks = {{1, 0, "*!*@old.example.com", "Old", "Zed"}};
    d.channels.push_back(oldclub);
}

void add_cforbids(TrircdData& d) {
    TrircdCforbid lobby;
    lobby.channel = "#lobby";
    lobby.extra = TrircdExtra{"Alice", "forbid note"};
    // Slots 0 and 2 have times, running parallel to the autokicks of #lobby. Slot 1 is empty in
    // both lists, and slot 3 has no times although its autokick is in use.
    lobby.times = {{1, T0 + 20 * DAY, T0 + 70 * DAY, 3}, {0, 0, 0, 0}, {1, T0 + 21 * DAY, 0, 0}, {0, 0, 0, 0}};
    lobby.tail = {{1, 5}, {0, 0}};
    d.cforbids.push_back(lobby);

    TrircdCforbid help;
    help.channel = "#help";
    help.times = {{1, T0 + 22 * DAY, T0 + 23 * DAY, 0}};  // #help has no autokicks
    d.cforbids.push_back(help);

    TrircdCforbid oldclub;
    oldclub.channel = "#oldclub";
    oldclub.times = {{1, T0 + 24 * DAY, 0, 0}};
    d.cforbids.push_back(oldclub);
}

void add_oper_lists(TrircdData& d) {
    d.admins = {"Bob", std::nullopt};
    d.opers = {"Carol", "bob_", "Nobody"};
    d.maxusercnt = 1234;
    d.maxusertime = T0 + 33 * DAY;
    d.supass = "r00tpass";
    d.akills = {
        {"*@evil.example.com", "Drones", "Bob", T0 + 30 * DAY, 0},
        {std::nullopt, "no mask", "Bob", T0 + 30 * DAY, 0},
        {"baduser@198.51.100.7", "Flooding", "Carol", T0 + 31 * DAY, T0 + 38 * DAY},
    };
    d.excludes = {{"*@trusted.example.org", "Our servers", "Bob", T0 + 31 * DAY, 0}};
    d.exceptions = {
        {"*@shell.example.com", 20, "Bob", "Shell provider", T0 + 35 * DAY, 0},
        {"*@192.0.2.10", 5, "Carol", "School NAT", T0 + 36 * DAY, T0 + 100 * DAY},
    };
    // The second member counts separately for each first member: 1 and 2 for 0, and 1 for 1.
    d.news = {
        {0, 1, "Welcome to the example network!", "Bob", T0 + 10 * DAY},
        {1, 1, "Services upgrade on Sunday.", "Bob", T0 + 40 * DAY},
        {0, 2, "Read the rules at http://example.org/rules", "Carol", T0 + 41 * DAY},
    };
    d.sgline_version = 22;  // the oldest layout: no times
    d.sglines = {{"*sub7*", "Trojan", "Bob", 0, 0}};
    d.sqline_version = 23;
    d.sqlines = {{"*Serv", "Reserved for services", "Bob", T0 + 32 * DAY, 0}};
    d.szlines = {{"203.0.113.*", "Open proxies", "Carol", T0 + 34 * DAY, T0 + 64 * DAY}};
}

// Writes n records spread evenly over the 256 runs.
template <class Write>
void spread_over_runs(DbFile& f, std::uint64_t n, Write write) {
    constexpr std::uint64_t runs = 256;
    std::uint64_t done = 0;
    for (std::uint64_t run = 1; run <= runs; ++run) {
        // After run r the total written is n * r / 256, rounded down. With n = 1000, run 1 gets 3
        // records and run 2 gets 4, as the totals are 3 and 7; at run 256 the total is exactly n.
        // The 64-bit product matters: in 32 bits it would overflow from 16777216 records on.
        while (done < n * run / runs) {
            db_write_run_mark(f, true);
            // Hands out the indices 0 to n - 1 in file order; the run depends on the position
            // alone, not on a hash of the name.
            write(done++);
        }
        db_write_run_mark(f, false);
    }
}

}  // namespace

TrircdData trircd_sample() {
    TrircdData d;
    add_nicks(d);
    add_ajoins(d);
    add_channels(d);
    add_cforbids(d);
    add_oper_lists(d);
    return d;
}

void trircd_write_bulk(const std::string& dir, std::uint32_t nicks, std::uint32_t channels) {
    // Rounds up: 10 nicknames make 4 groups, user0 to user2 with two links each and user3 alone.
    // With any channels, nicks must be at least 1, because user numbers below are taken modulo
    // groups.
    const std::uint32_t groups = (nicks + 2) / 3;
    TrircdData small;
    small.maxusercnt = nicks;
    small.maxusertime = T0;
    small.admins = {"user0"};
    small.opers = {"user1", "user2"};
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.akills.push_back({fmt::format("*@host{}.example.com", i), "Abuse", "user0", T0, 0});
        small.sglines.push_back({fmt::format("*bot{}*", i), "Bots", "user0", T0, 0});
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        small.exceptions.push_back({fmt::format("*@10.0.{}.*", i), 10, "user0", "LAN", T0, 0});
        small.news.push_back({static_cast<std::int16_t>(i % 2), i, "News of the day", "user0", T0 + i});
    }
    // The small files first, then the large ones record by record over them.
    trircd_write(dir, small);

    {
        DbHandle f = db_create(dir, "nick.db", 25);
        TrircdNick main;
        main.email = "user@example.org";
        main.url = "http://example.org/~user";
        main.last_usermask = "user@host.example.org";
        main.last_realname = "A User";
        main.last_quit = "Quit: bye";
        main.flags = 0x0001 | 0x0040;
        main.language = 2;
        // Copied before main gets a name, password, access list or memos, so the links carry none
        // of main's; the shared url, email, last-seen strings and flags come along.
        TrircdNick link = main;
        link.linked_tail = 0;
        static const char* const suffix[] = {"", "_away", "_work"};
        // Index k belongs to group k / 3: 6 writes user2, 7 user2_away and 8 user2_work, both
        // linked to user2. The main nickname is thus always written before its links.
        spread_over_runs(*f, nicks, [&](std::uint64_t k) {
            std::uint64_t i = k / 3;
            if (k % 3 != 0) {
                link.nick = fmt::format("user{}{}", i, suffix[k % 3]);
                link.link = fmt::format("user{}", i);
                link.registered = T0 + static_cast<std::uint32_t>(i);
                trircd_write_nick(*f, link);
                return;
            }
            main.nick = fmt::format("user{}", i);
            main.pass = fmt::format("pw{}", i * 7919);
            main.registered = T0 + static_cast<std::uint32_t>(i);
            main.last_seen = main.registered + DAY;
            main.access = {fmt::format("user{}@*.example.org", i), fmt::format("*@10.{}.{}.*", i % 250, i % 199)};
            main.memos = {
                {1, 0x0001, T0 + static_cast<std::uint32_t>(i), "user0", "Hello there, how are you doing?"},
                {2, 0x0000, T0 + static_cast<std::uint32_t>(i) + 60, "user1", "See you at the meeting."},
            };
            trircd_write_nick(*f, main);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "ajoin.db", 25);
        TrircdAjoin a;
        a.info = "Just a user";
        for (std::uint32_t i = 0; i < groups; ++i) {
            a.nick = fmt::format("user{}", i);
            // Without channels the divisor becomes 1, so the name is #chan0 and no division by
            // zero occurs.
            a.channels = {fmt::format("#chan{}", i % (channels ? channels : 1)), "#lobby"};
            a.authcode = i;
            // Each user ignores the next one and the last ignores user0; with a single group user0
            // ignores itself.
            a.ignores = {{1, fmt::format("user{}!*@*", (i + 1) % groups)}};
            // These records are not in runs; each has a flat mark before it instead, like those of
            // cforbid.db below.
            trircd_write_flat_mark(*f);
            trircd_write_ajoin(*f, a);
        }
        db_finish(f);
    }
    {
        // Both files stay open together, because the callback writes a channel and its cforbid
        // record in one step.
        DbHandle chan = db_create(dir, "chan.db", 25);
        DbHandle cforbid = db_create(dir, "cforbid.db", 25);
        TrircdChannel c;
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = 0x0004 | 0x0020;
        c.entry_message = "Welcome";
        TrircdCforbid cf;
        // c and cf are reused for each channel: whatever is not set or cleared here keeps its
        // value from above.
        spread_over_runs(*chan, channels, [&](std::uint64_t i) {
            c.name = fmt::format("#chan{}", i);
            c.founder = fmt::format("user{}", i % groups);
            c.registered = T0 + static_cast<std::uint32_t>(i);
            c.access.clear();
            for (std::uint64_t a = 1; a <= 30; ++a) {
                // Channel i lists the 30 users after its founder, wrapping at groups; with 31
                // groups or more they are all different and leave the founder out. The level a %
                // 10 + 1 goes 2, 3, up to 10, then 1.
                c.access.push_back({1, static_cast<std::uint16_t>(a % 10 + 1), fmt::format("user{}", (i + a) % groups)});
            }
            c.akicks.clear();
            cf.times.clear();
            for (std::uint64_t k = 0; k < 10; ++k) {
                // Odd entries name a user, even ones a mask, five of each; for channel 0, entry 1
                // is user101, given enough groups.
                bool by_nick = k % 2 == 1;
                c.akicks.push_back({1, static_cast<std::uint16_t>(by_nick ? 1 : 0),
                                    by_nick ? fmt::format("user{}", (i + 100 + k) % groups)
                                            : fmt::format("*!*@bad{}.example.com", k),
                                    "Unwanted", "user0"});
                // Added in the same pass as the autokick, so that times[k] belongs to akicks[k].
                cf.times.push_back({1, T0 + static_cast<std::uint32_t>(k), T0 + DAY, 0});
            }
            trircd_write_channel(*chan, c);
            cf.channel = c.name;
            trircd_write_flat_mark(*cforbid);
            trircd_write_cforbid(*cforbid, cf);
        });
        db_finish(chan);
        db_finish(cforbid);
    }
}
