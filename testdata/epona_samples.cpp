/*
 * Builds a small hand-made network in memory and, separately, writes large directories straight to
 * disk. epona_sample fills one EponaData from three helpers; records refer to each other only by
 * name, so groups, nicknames and channels must agree in spelling. epona_write_bulk lets
 * epona_write produce the whole directory from a small description, then replaces nick.db and
 * chan.db with generated records, reusing one record object per kind so that memory use does not
 * grow with the number of records.
 */
#include "testdata/epona_samples.hpp"

#include <fmt/format.h>

namespace {

constexpr std::uint32_t T0 = 1104537600;  // 2005-01-01 00:00 UTC
constexpr std::uint32_t DAY = 86400;

// A nickname record with plausible last-seen details.
EponaNick nick_record(const char* nick, const char* display, std::uint32_t registered, const char* mask,
                      const char* realname) {
    EponaNick n;
    n.nick = nick;
    n.display = display;
    n.registered = registered;
    // Derived from the registration time, so each nickname made here was last seen 30 days after
    // it was registered.
    n.last_seen = registered + 30 * DAY;
    n.last_usermask = mask;
    n.last_realname = realname;
    n.last_quit = "Quit: see you";
    return n;
}

// The nickname groups of the sample and their nicknames.
void add_groups(EponaData& d) {
    EponaGroup alice;
    alice.display = "Alice";
    alice.pass = "wonderland";
    alice.email = "alice@example.org";
    alice.url = "http://alice.example.org/";
    alice.flags = 0x0001 | 0x0008 | 0x0040;  // kill protection, private, secure
    alice.language = 2;
    alice.access = {"*alice@*.example.org", "*@192.0.2.*"};
    alice.memomax = 30;
    alice.memos = {
        {1, 0x0001, T0 + 40 * DAY, "Bob", "Meeting moved to Friday."},
        {2, 0x0000, T0 + 41 * DAY, "Carol", "Can you op me in #help?"},
    };
    d.groups.push_back(alice);
    // The second argument ties a nickname to its group and must equal the group's display. These
    // three nicknames therefore share one password, access list and set of memos.
    d.nicks.push_back(nick_record("Alice", "Alice", T0, "alice@home.example.org", "Alice Liddell"));
    d.nicks.push_back(nick_record("Alicia", "Alice", T0 + DAY, "alice@work.example.org", "Alice Liddell"));
    d.nicks.push_back(nick_record("alice_away", "Alice", T0 + 2 * DAY, "alice@home.example.org", "Alice (away)"));

    EponaGroup bob;
    bob.display = "Bob";
    bob.pass = "builder";
    bob.email = "bob@example.net";
    bob.flags = 0x2000 | 0x0002;  // services administrator, secure
    bob.language = 12;
    bob.access = {"bob@*.example.net"};
    bob.memos = {{1, 0x0000, T0 + 45 * DAY, "Alice", "Thanks for the fix."}};
    d.groups.push_back(bob);
    d.nicks.push_back(nick_record("Bob", "Bob", T0 + 3 * DAY, "bob@gw.example.net", "Bob the Builder"));
    d.nicks.push_back(nick_record("bob_", "Bob", T0 + 4 * DAY, "bob@gw.example.net", "Bob the Builder"));

    EponaGroup carol;
    carol.display = "Carol";
    carol.pass = "c4r0l";
    carol.flags = 0x1000 | 0x0004;  // services operator; 0x0004 is not carried over
    carol.language = 0;
    // A negative limit, in contrast to Alice's 30, so the sample covers both signs of this field.
    carol.memomax = -1;
    d.groups.push_back(carol);
    d.nicks.push_back(nick_record("Carol", "Carol", T0 + 5 * DAY, "carol@shell.example.com", "Carol"));

    EponaGroup dave;
    dave.display = "dave";
    dave.pass = "hunter2";
    dave.url = "http://dave.example.com/";
    dave.language = 1;
    dave.access = {"dave@*"};
    d.groups.push_back(dave);
    EponaNick dave_nick = nick_record("dave", "dave", T0 + 6 * DAY, "dave@dsl.example.com", "Dave");
    dave_nick.status = 0x0004;  // never expires
    d.nicks.push_back(dave_nick);
    d.nicks.push_back(nick_record("DaveW", "dave", T0 + 7 * DAY, "dave@dsl.example.com", "Dave"));

    // A forbidden nickname: its own group, its record marked forbidden.
    EponaGroup spammer;
    spammer.display = "Spammer";
    spammer.pass = "x";
    d.groups.push_back(spammer);
    // Filled in by hand instead of through nick_record, so the last-seen time, mask, real name and
    // quit message keep their defaults.
    EponaNick spam_nick;
    spam_nick.nick = "Spammer";
    spam_nick.display = "Spammer";
    spam_nick.registered = T0 + 8 * DAY;
    spam_nick.status = 0x0002;
    d.nicks.push_back(spam_nick);
}

// An access entry in use.
EponaAccess access(const char* nick, std::int16_t level) {
    EponaAccess a;
    a.nick = nick;
    a.level = level;
    a.last_seen = T0 + 50 * DAY;
    return a;
}

// The channels of the sample.
void add_channels(EponaData& d) {
    EponaChannel lobby;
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
    lobby.flags = 0x0001 | 0x0010 | 0x0020;  // 0x0020 is not carried over
    lobby.levels = std::vector<std::uint16_t>(18, 5);
    // DaveW is not a display name but the second nickname of the group dave, so this entry reaches
    // its group only through the nickname record.
    lobby.access = {access("Bob", 10), access("Carol", 5), access("DaveW", 3)};
    // The free slot sits before the last used entry, so a reader that stopped at the first free
    // one would miss "ghost".
    EponaAccess unused;
    unused.in_use = 0;
    lobby.access.push_back(unused);
    lobby.access.push_back(access("ghost", 5));  // registered once, long gone
    EponaAkick by_mask;
    by_mask.mask = "*!*@spam.example.com";
    by_mask.reason = "Spam";
    by_mask.who = "Alice";
    by_mask.set = T0 + 20 * DAY;
    EponaAkick by_nick;
    // With is_nick set, mask holds a nickname and not a hostmask; this one names the forbidden
    // nickname.
    by_nick.is_nick = true;
    by_nick.mask = "Spammer";
    by_nick.reason = "Go away";
    by_nick.who = "Bob";
    by_nick.set = T0 + 21 * DAY;
    EponaAkick free_slot;
    free_slot.in_use = false;
    // The free slot is in the middle, leaving used autokicks at positions 0 and 2.
    lobby.akicks = {by_mask, free_slot, by_nick};
    lobby.mlock_on = 0x0004 | 0x0020 | 0x0040 | 0x0080;  // +ntkl
    lobby.mlock_off = 0x0001 | 0x0002;                  // -im
    lobby.mlock_limit = 50;
    lobby.mlock_key = "sekrit";
    lobby.memos = {{1, 0x0001, T0 + 55 * DAY, "Carol", "Please update the topic."}};
    lobby.memomax = 10;
    lobby.entry_message = "Welcome to #lobby";
    lobby.bot = "LobbyBot";
    lobby.kicker_settings = {10, 20, 75, 6, 10};
    // The second entry is a free slot with no word at all, as opposed to an empty one.
    lobby.badwords = {{1, "warez", 0}, {0, std::nullopt, 0}};
    d.channels.push_back(lobby);

    EponaChannel help;
    help.name = "#help";
    help.founder = "Carol";
    help.successor = "Carol";  // the same as the founder: cleared
    help.desc = std::nullopt;
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    help.flags = 0x0400 | 0x10000;  // a plain flag bit, suspended
    // Alice and alice_away belong to the same group, so the two entries give one group two
    // different levels, 10 and -1.
    help.access = {access("Alice", 10), access("alice_away", -1)};
    help.mlock_on = 0x8000 | 0x0800 | 0x0001 | 0x0200;  // +iOA (0x0200 has no letter)
    // 0x0200 is set in both the locked-on and the locked-off word.
    help.mlock_off = 0x0400 | 0x0200;                   // -c
    help.mlock_flood = "5:10";
    help.mlock_link = "#help-overflow";
    help.ttb = {0, 3, 0};
    d.channels.push_back(help);

    EponaChannel forbidden;
    // A forbidden channel has no founder, password or lists here; it carries only its flag, who
    // forbade it, the reason and a registration time.
    forbidden.name = "#warez";
    forbidden.flags = 0x0080;
    forbidden.forbidby = "Bob";
    forbidden.forbidreason = "Piracy";
    forbidden.registered = T0 + 15 * DAY;
    d.channels.push_back(forbidden);

    EponaChannel orphan;
    // No nickname record in the sample is called Zed, so this founder cannot be resolved.
    orphan.name = "#oldclub";
    orphan.founder = "Zed";  // dropped long ago: the channel goes too
    orphan.registered = T0 + 16 * DAY;
    d.channels.push_back(orphan);
}

// The user-count record, autokills, lines, exceptions and news.
void add_oper_lists(EponaData& d) {
    d.maxusercnt = 1234;
    // 33 days after the base time is 2005-02-03 00:00 UTC.
    d.maxusertime = T0 + 33 * DAY;
    // One entry has 0 as its last time, the other a time seven days after the one before it, so
    // both forms occur. The exceptions below are paired the same way.
    d.akills = {
        {"*", "evil.example.com", "Bob", "Drones", T0 + 30 * DAY, 0},
        {"baduser", "198.51.100.7", "Carol", "Flooding", T0 + 31 * DAY, T0 + 38 * DAY},
    };
    d.sglines = {{"*sub7*", "Bob", "Trojan", T0 + 32 * DAY, 0}};
    d.sqlines = {{"*Serv", "Bob", "Reserved for services", T0 + 32 * DAY, 0}};
    d.szlines = {{"203.0.113.*", "Carol", "Open proxies", T0 + 34 * DAY, T0 + 64 * DAY}};
    d.host_cache_entries = {{"dsl.example.com", 1, T0 + 60 * DAY}, {"gw.example.net", 2, T0 + 61 * DAY}};
    d.exceptions = {
        {"*@shell.example.com", 20, "Bob", "Shell provider", T0 + 35 * DAY, 0},
        {"*@192.0.2.10", 5, "Carol", "School NAT", T0 + 36 * DAY, T0 + 100 * DAY},
    };
    // The second number counts separately for each value of the first: 1 and 2 for type 0, and 1
    // again for type 1.
    d.news = {
        {0, 1, "Welcome to the example network!", "Bob", T0 + 10 * DAY},
        {1, 1, "Services upgrade on Sunday.", "Bob", T0 + 40 * DAY},
        {0, 2, "Read the rules at http://example.org/rules", "Carol", T0 + 41 * DAY},
    };
}

// Writes n records spread evenly over `runs` runs.
template <class Write>
void write_spread(DbFile& f, std::uint64_t n, int runs, Write write) {
    std::uint64_t i = 0;
    for (int run = 0; run < runs; ++run) {
        // Computes where each run ends from the total, so rounding never loses a record: 10
        // records over 4 runs end at 2, 5, 7 and 10, giving runs of 2, 3, 2 and 3. The last end is
        // always n. The 64-bit product leaves room for three nicknames per group times 1024 runs.
        std::uint64_t end = n * static_cast<std::uint64_t>(run + 1) / static_cast<std::uint64_t>(runs);
        for (; i < end; ++i) {
            db_write_run_mark(f, true);
            write(i);
        }
        // Empty runs get their end mark too, so the number of runs in the file stays fixed even
        // when n is smaller than it. Records are placed by index, not by the hash of their name.
        db_write_run_mark(f, false);
    }
}

}  // namespace

EponaData epona_sample() {
    EponaData d;
    add_groups(d);
    add_channels(d);
    add_oper_lists(d);
    return d;
}

// groups must not be 0 when channels are asked for, because founders and list entries take their
// number modulo groups. Each group gets three nicknames, so 1000 groups make 3000 nickname
// records.
void epona_write_bulk(const std::string& dir, std::uint32_t groups, std::uint32_t channels) {
    EponaData small;
    small.maxusercnt = groups;
    small.maxusertime = T0;
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.akills.push_back({"*", fmt::format("host{}.example.com", i), "Bob", "Abuse", T0, 0});
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        small.exceptions.push_back({fmt::format("*@10.0.{}.*", i), 10, "Bob", "LAN", T0, 0});
        small.news.push_back({static_cast<std::int16_t>(i % 2), i, "News of the day", "Bob", T0 + i});
    }
    // The small files first, then nick.db and chan.db record by record over them.
    epona_write(dir, small);

    {
        DbHandle f = db_create(dir, "nick.db", 13);
        // Fields set here stay the same for every group; the callback reassigns only those that
        // depend on the index.
        EponaGroup g;
        g.email = "user@example.org";
        g.url = "http://example.org/~user";
        g.flags = 0x0001 | 0x0040;
        g.language = 2;
        // All groups come first, in their own 1024 runs, and the nicknames follow in another 1024
        // in the same file.
        write_spread(*f, groups, 1024, [&](std::uint64_t i) {
            g.display = fmt::format("user{}", i);
            g.pass = fmt::format("pw{}", i * 7919);
            // The remainders keep both numbers within the range of an address byte: group 251 gets
            // "*@10.1.52.*".
            g.access = {fmt::format("user{}@*.example.org", i), fmt::format("*@10.{}.{}.*", i % 250, i % 199)};
            g.memos = {
                {1, 0x0001, T0 + static_cast<std::uint32_t>(i), "user0", "Hello there, how are you doing?"},
                {2, 0x0000, T0 + static_cast<std::uint32_t>(i) + 60, "user1", "See you at the meeting."},
            };
            // The version passed here has to match the one given to db_create, or the header would
            // announce a different layout from the records.
            epona_write_group(*f, g, 13);
        });
        EponaNick n;
        n.last_usermask = "user@host.example.org";
        n.last_realname = "A User";
        n.last_quit = "Quit: bye";
        write_spread(*f, std::uint64_t{groups} * 3, 1024, [&](std::uint64_t k) {
            // Three consecutive indexes share a group: k = 7 gives group 2 and the second suffix,
            // so the nickname is "user2_away" with display "user2".
            std::uint64_t i = k / 3;
            static const char* const suffix[] = {"", "_away", "_work"};
            n.display = fmt::format("user{}", i);
            n.nick = fmt::format("user{}{}", i, suffix[k % 3]);
            n.registered = T0 + static_cast<std::uint32_t>(i);
            n.last_seen = n.registered + DAY;
            epona_write_nick(*f, n);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", 16);
        EponaChannel c;
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = 0x0004 | 0x0020;
        c.entry_message = "Welcome";
        write_spread(*f, channels, 256, [&](std::uint64_t i) {
            c.name = fmt::format("#chan{}", i);
            c.founder = fmt::format("user{}", i % groups);
            c.registered = T0 + static_cast<std::uint32_t>(i);
            // The channel object is reused, so without clearing, each channel would also carry the
            // access entries of all those before it.
            c.access.clear();
            for (std::uint64_t a = 1; a <= 30; ++a) {
                // Levels run from 2 to 10 and then 1, three times over. Counting from a = 1 keeps
                // the founder out of the list as long as there are more than 30 groups; with
                // fewer, names repeat.
                c.access.push_back({1, static_cast<std::int16_t>(a % 10 + 1), fmt::format("user{}", (i + a) % groups), 0});
            }
            c.akicks.clear();
            for (std::uint64_t k = 0; k < 10; ++k) {
                // Even entries are hostmasks and odd ones nicknames, five of each per channel.
                bool by_nick = k % 2 == 1;
                c.akicks.push_back({true, by_nick,
                                    by_nick ? fmt::format("user{}", (i + 100 + k) % groups)
                                            : fmt::format("*!*@bad{}.example.com", k),
                                    "Unwanted", "user0", T0});
            }
            epona_write_channel(*f, c, 16);
        });
        db_finish(f);
    }
}
