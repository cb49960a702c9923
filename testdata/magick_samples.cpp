/*
 * Provides a small hand-written Magick network and a large generated one. magick_sample fills a
 * MagickData in memory, whose channels and side files refer to nicknames purely by name, in some
 * cases to names that have no record. magick_write_bulk writes the small files through
 * magick_write, then replaces nick.db, chan.db and memo.db record by record, reusing one record
 * object per file. Bulk names and times derive from the record index, so the files agree with each
 * other without a shared table.
 */
#include "testdata/magick_samples.hpp"

#include <fmt/format.h>

#include "testdata/db_writer_common.hpp"

namespace {

constexpr std::uint32_t T0 = 1041379200;  // 2003-01-01 00:00 UTC
constexpr std::uint32_t DAY = 86400;
// Each of the files written record by record must contain exactly this many runs, empty ones
// included.
constexpr int RUNS = 223;

MagickNick nick(const char* name, const char* pass, std::uint32_t registered, const char* mask,
                const char* realname) {
    MagickNick n;
    n.nick = name;
    n.pass = pass;
    n.registered = registered;
    n.last_seen = registered + 20 * DAY;
    n.last_usermask = mask;
    n.last_realname = realname;
    return n;
}

// A nickname linked to `master`: its last user mask names the master.
MagickNick linked(const char* name, const char* master, std::uint32_t registered) {
    // The master goes in as the user mask, since a link consists of the 0x0080 flag plus that
    // field.
    MagickNick n = nick(name, "unused", registered, master, "Alice Liddell");
    n.flags = 0x0080;
    return n;
}

void add_nicks(MagickData& d) {
    MagickNick alice = nick("Alice", "wonderland", T0, "alice@home.example.org", "Alice Liddell");
    alice.email = "alice@example.org";
    alice.url = "http://alice.example.org/";
    alice.flags = 0x0001 | 0x0010;  // kill protection, private
    alice.access = {"*alice@*.example.org", "*@192.0.2.*"};
    alice.ignore = {"*!*@annoying.example.com"};
    d.nicks.push_back(alice);
    // A chain: alice_away links to Alicia, which links to Alice.
    d.nicks.push_back(linked("Alicia", "Alice", T0 + DAY));
    d.nicks.push_back(linked("alice_away", "Alicia", T0 + 2 * DAY));

    MagickNick bob = nick("Bob", "builder", T0 + 3 * DAY, "bob@gw.example.net", "Bob the Builder");
    bob.email = "bob@example.net";
    bob.flags = 0x0002 | 0x0008 | 0x0200;  // secure, never expires; 0x0200 counts on Wrecked only
    bob.access = {"bob@*.example.net"};
    d.nicks.push_back(bob);

    MagickNick carol = nick("Carol", "c4r0l", T0 + 5 * DAY, "carol@shell.example.com", "Carol");
    carol.url = "http://carol.example.com/";
    carol.flags =
        0x0020 | 0x0100 | 0x4000;  // suspended; no memos and never expires on Wrecked only
    d.nicks.push_back(carol);

    MagickNick dave = nick("dave", "hunter2", T0 + 6 * DAY, "dave@dsl.example.com", "Dave");
    dave.flags = 0x0040 | 0x0400 | 0x8000;  // bits that mean nothing here
    d.nicks.push_back(dave);

    // Also named in the access and autokick lists of #lobby, so those lists refer to a forbidden
    // nickname.
    MagickNick spammer = nick("Spammer", "", T0 + 8 * DAY, "spam@bad.example.com", "Buy now");
    spammer.flags = 0x0004;  // forbidden
    d.nicks.push_back(spammer);
}

// in_use is a number and not a bool because #lobby also needs an entry with the value 2.
MagickAccess access(const char* who, std::int16_t level, std::uint16_t in_use = 1) {
    MagickAccess a;
    a.nick = who;
    a.level = level;
    a.in_use = in_use;
    return a;
}

void add_channels(MagickData& d) {
    MagickChannel lobby;
    lobby.name = "#lobby";
    lobby.founder = "Alice";
    lobby.founderpass = "lobbypass";
    lobby.desc = "General chat";
    lobby.url = "http://lobby.example.org/";
    lobby.registered = T0 + 10 * DAY;
    lobby.last_used = T0 + 60 * DAY;
    // Mixes plain nicknames with a linked one (alice_away), a forbidden one (Spammer) and one
    // without a record (ghost). The second entries for Bob and dave have in_use 0 and 2, so a
    // reader that ignores the field would see both names twice.
    lobby.access = {access("Bob", 20),    access("Carol", 10),  access("alice_away", 5),
                    access("dave", 3),    access("Spammer", 5), access("ghost", 5),
                    access("Bob", 15, 0), access("dave", 10, 2)};
    // The leading flag tells a nickname (true) from a mask (false). The last entry has no reason
    // at all, which is distinct from an empty one.
    lobby.akicks = {{false, "*!*@spam.example.com", "Spam"},
                    {true, "Spammer", "Go away"},
                    {false, "*!*@flood.example.net", std::nullopt}};
    // The letters k and l belong with the key and the limit set below.
    lobby.mlock_on = "ntkl";
    lobby.mlock_off = "im";
    lobby.mlock_limit = 50;
    lobby.mlock_key = "sekrit";
    // The ampersand and angle brackets are markup characters, so any output that embeds this topic
    // in markup has to escape them.
    lobby.last_topic = "Welcome! Be nice & <polite>.";
    lobby.last_topic_setter = "Alice";
    lobby.last_topic_time = T0 + 59 * DAY;
    lobby.flags = 0x0001 | 0x0010 | 0x0040;
    lobby.levels = std::vector<std::uint16_t>{0, 5, 10, 5, 5, 15, 20, 10};
    d.channels.push_back(lobby);

    MagickChannel help;
    help.name = "#help";
    help.founder = "Carol";
    help.founderpass = "helppass";
    help.desc = "Help for new users";
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    // alice_away and Alicia both lead to Alice, who is listed too, so levels 19, 30 and 24 all
    // belong to one person. dave has a negative level.
    help.access = {access("Bob", 25), access("Alice", 24), access("alice_away", 19),
                   access("dave", -1), access("Alicia", 30)};
    help.mlock_on = "nt";
    help.flags = 0x0100 | 0x0200 | 0x0400;  // suspended; 0x0400 counts on Wrecked only
    d.channels.push_back(help);

    MagickChannel forbidden;
    forbidden.name = "#warez";
    forbidden.desc = "";
    // Channel flags are a separate set: the same bit on a nickname means linked. No founder is set
    // for this channel.
    forbidden.flags = 0x0080;
    forbidden.registered = T0 + 15 * DAY;
    d.channels.push_back(forbidden);

    MagickChannel orphan;
    orphan.name = "#oldclub";
    orphan.founder = "Zed";  // dropped long ago: the channel goes too
    orphan.desc = "Gone";
    orphan.registered = T0 + 16 * DAY;
    d.channels.push_back(orphan);
}

void add_side_files(MagickData& d) {
    // OldUser has no nickname record, so this box has no owner; the name returns in the operator
    // list below.
    d.memos = {
        {"Alice",
         {{"Bob", 1, T0 + 40 * DAY, 0x0003, "Meeting moved to Friday."},
          {"Carol", 2, T0 + 41 * DAY, 0x0000, "Can you op me in #help?"}},
         std::nullopt,
         std::nullopt},
        {"Bob",
         {{"alice_away", 1, T0 + 45 * DAY, 0x0001, "Thanks for the fix."}},
         std::nullopt,
         std::nullopt},
        {"OldUser",
         {{"Bob", 1, T0 + 46 * DAY, 0, "Nobody reads this."}},
         std::nullopt,
         std::nullopt},
    };
    d.sops = {"Bob", "alice_away", "OldUser"};
    d.akills = {{"Bob", T0 + 30 * DAY, "*@evil.example.com", "Drones"},
                {"Carol", T0 + 31 * DAY, "baduser@198.51.100.7", "Flooding"}};
    // The third number does not fit in 16 bits: its low half is 8 and its high half 1, so a reader
    // has to treat the two halves deliberately.
    d.clones = {{20, "Bob", T0 + 35 * DAY, "*@shell.example.com", "Shell provider"},
                {5, "Carol", T0 + 36 * DAY, "*@192.0.2.10", "School NAT"},
                {0x00010008, "Bob", T0 + 37 * DAY, "*@irc.example.org", "Bouncers"}};
    d.messages = {{0, "Bob", T0 + 10 * DAY, "Welcome to the example network!"},
                  {1, "Bob", T0 + 40 * DAY, "Services upgrade on Sunday."},
                  {0, "Carol", T0 + 41 * DAY, "Read the rules at http://example.org/rules"}};
}

// Writes n records spread evenly over the 223 runs.
template <class Write>
void spread_over_runs(DbFile& f, std::uint64_t n, Write write) {
    std::uint64_t next = 0;
    for (int run = 1; run <= RUNS; ++run) {
        // Run r ends at record n * r / 223. For n = 500 the first runs end at 2, 4, 6, 8 and 11,
        // and the last at exactly 500, so no record is lost to rounding. With fewer than 223
        // records some runs stay empty. Records come in ascending order, not in the run their name
        // hashes to.
        for (std::uint64_t last = n * static_cast<std::uint64_t>(run) / RUNS; next < last; ++next) {
            // A true mark announces one more record and the false mark below ends the run, so each
            // record needs its own mark.
            db_write_run_mark(f, true);
            write(next);
        }
        db_write_run_mark(f, false);
    }
}

// The master of nickname i: every third nickname is one.
std::uint64_t master_of(std::uint64_t i) {
    // Indexes 6, 7 and 8 all give 6, so a master is its own master and the two after it are its
    // links.
    return i - i % 3;
}

}  // namespace

MagickData magick_sample(std::uint32_t layout) {
    MagickData d;
    // Only recorded here: the content is the same for every layout.
    d.layout = layout;
    add_nicks(d);
    add_channels(d);
    add_side_files(d);
    return d;
}

void magick_write_bulk(const std::string& dir, std::uint32_t layout, std::uint32_t nicks,
                       std::uint32_t channels) {
    MagickData small;
    small.layout = layout;
    // Steps of 3 pick masters only, user0 to user297. They all have a nickname record only when
    // nicks is at least 298.
    for (std::uint32_t i = 0; i < 100; ++i) small.sops.push_back(fmt::format("user{}", i * 3));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        small.akills.push_back({"user0", T0 + i, fmt::format("*@host{}.example.com", i), "Abuse"});
    }
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.clones.push_back({10, "user0", T0 + i, fmt::format("*@10.0.{}.*", i), "LAN"});
    }
    for (std::uint32_t i = 0; i < 20; ++i)
        small.messages.push_back({i % 2, "user0", T0 + i, "News of the day"});
    // The small files first, then the large ones record by record over them.
    magick_write(dir, small);

    {
        DbHandle f = db_create(dir, "nick.db", layout);
        // Reused for every nickname, so a field set in one branch below has to be set or cleared
        // in the other, or it carries over to the next record.
        MagickNick n;
        n.last_realname = "A User";
        spread_over_runs(*f, nicks, [&](std::uint64_t i) {
            n.nick = fmt::format("user{}", i);
            n.registered = T0 + static_cast<std::uint32_t>(i);
            n.last_seen = n.registered + DAY;
            if (i == master_of(i)) {
                // Not reset for links, which therefore keep the password of the master written
                // just before them: user6, user7 and user8 all have pw47514.
                n.pass = fmt::format("pw{}", i * 7919);
                n.flags = 0x0001 | 0x0010;
                n.email = "user@example.org";
                n.url = "http://example.org/~user";
                n.last_usermask = "user@host.example.org";
                n.access = {fmt::format("user{}@*.example.org", i),
                            fmt::format("*@10.{}.{}.*", i % 250, i % 199)};
                n.ignore = {"*!*@annoying.example.com"};
            } else {
                // Same convention as linked(): the flag, plus a last user mask that names the
                // master.
                n.flags = 0x0080;
                n.email.reset();
                n.url.reset();
                n.last_usermask = fmt::format("user{}", master_of(i));
                n.access.clear();
                n.ignore.clear();
            }
            magick_write_nick(*f, n, layout);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", layout);
        MagickChannel c;
        c.founderpass = "chanpass";
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = "nt";
        c.levels = std::vector<std::uint16_t>(8, 10);
        spread_over_runs(*f, channels, [&](std::uint64_t i) {
            c.name = fmt::format("#chan{}", i);
            // The remainder can fall on a link, hence master_of around it: with 100 nicknames,
            // channel 34 gives 102 % 100 = 2 and so user0. It also means nicks must not be zero
            // when channels are written.
            c.founder = fmt::format("user{}", master_of(i * 3 % nicks));
            c.registered = T0 + static_cast<std::uint32_t>(i);
            c.access.clear();
            for (std::uint64_t a = 1; a <= 20; ++a) {
                // access() takes a C string, so the formatted name is filled in afterwards. Levels
                // run from 2 to 21, and the names wrap around at nicks; with fewer than 20
                // nicknames they repeat within a channel.
                c.access.push_back(access("", static_cast<std::int16_t>(a % 25 + 1)));
                c.access.back().nick = fmt::format("user{}", (i + a) % nicks);
            }
            c.akicks.clear();
            for (std::uint64_t k = 0; k < 5; ++k) {
                // Entries 1 and 3 name nicknames, while 0, 2 and 4 are masks.
                bool by_nick = k % 2 == 1;
                c.akicks.push_back({by_nick,
                                    by_nick ? fmt::format("user{}", (i + 100 + k) % nicks)
                                            : fmt::format("*!*@bad{}.example.com", k),
                                    "Unwanted"});
            }
            magick_write_channel(*f, c, layout);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "memo.db", layout);
        MagickMemoBox box;
        // Rounds up, because a last incomplete group still has a master: 100 nicknames give 34
        // boxes, user0 to user99. Widening first keeps the addition from wrapping near the 32-bit
        // limit.
        std::uint64_t masters = (std::uint64_t{nicks} + 2) / 3;
        spread_over_runs(*f, masters, [&](std::uint64_t m) {
            box.nick = fmt::format("user{}", m * 3);
            box.memos = {{"user1", 1, T0 + static_cast<std::uint32_t>(m), 0x0001,
                          "Hello there, how are you doing?"},
                         {"user2", 2, T0 + static_cast<std::uint32_t>(m) + 60, 0,
                          "See you at the meeting."}};
            magick_write_memo_box(*f, box, layout);
        });
        db_finish(f);
    }
}
