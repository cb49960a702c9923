/*
 * Builds two small sample databases, one for each package variant, and writes a third of a chosen
 * size straight to disk. Both samples start from the same nicknames and channels; each then
 * patches the first two channels by index and adds its own oper lists and bans. Records refer to
 * one another by name only, and many names are deliberately missing, linked or forbidden so that a
 * reader's repairs have something to work on. The bulk writer reuses the nickname helpers but
 * streams its nicknames and channels instead of holding them all in memory.
 */
#include "testdata/daylight_samples.hpp"

#include <fmt/format.h>

#include "converter/readers/daylight_common.hpp"
#include "testdata/db_writer_common.hpp"

namespace {

constexpr std::uint32_t T0 = 1041379200;  // 2003-01-01 00:00 UTC
// Times below are written as T0 plus whole days. The latest, T0 + 100 * DAY, is 1050019200 and
// fits easily in 32 bits.
constexpr std::uint32_t DAY = 86400;

// A main nickname with plausible last-seen details.
DaylightNick main_nick(const char* nick, const char* pass, std::uint32_t registered, const char* mask,
                       const char* realname) {
    // The last-seen time is derived from the registration: a nickname registered at T0 was last
    // seen at 1043971200, thirty days later. Arguments are C strings, so none can hold a zero
    // byte, and a missing value has to be set by the caller afterwards.
    DaylightNick n;
    n.nick = nick;
    n.pass = pass;
    n.registered = registered;
    n.last_seen = registered + 30 * DAY;
    n.last_usermask = mask;
    n.last_realname = realname;
    n.last_quit = "Quit: see you";
    return n;
}

// A nickname linked to `target`.
DaylightNick linked_nick(const char* nick, const char* target, std::uint32_t registered, const char* mask) {
    // A linked nickname has an empty password and names its target. The target is not checked
    // here, which is what allows circles and links to nobody.
    DaylightNick n = main_nick(nick, "", registered, mask, "linked");
    n.link = target;
    return n;
}

// The nicknames both samples share: main nicknames with every group field,
// linked ones (a chain, a circle, a link to nobody) and a forbidden one.
std::vector<DaylightNick> sample_nicks() {
    std::vector<DaylightNick> nicks;

    DaylightNick alice = main_nick("Alice", "wonderland", T0, "alice@home.example.org", "Alice Liddell");
    alice.url = "http://alice.example.org/";
    alice.email = "alice@example.org";
    alice.status = 0x0004;  // never expires
    // The bits add up to 0x184D; without the two that are dropped, 0x0849 is left.
    alice.flags = 0x0001 | 0x0008 | 0x0040 | 0x0800 | 0x0004 | 0x1000;  // 0x0004 and 0x1000 are not carried over
    // The missing entry stands between two real ones, so a reader that stops at the first gap
    // would lose the last mask.
    alice.access = {"*alice@*.example.org", std::nullopt, "*@192.0.2.*"};
    alice.memomax = 30;
    alice.memos = {
        {1, 0x0003, T0 + 40 * DAY, "Bob", "Meeting moved to Friday."},
        {2, 0x0000, T0 + 41 * DAY, "Carol", "Can you op me in #help?"},
    };
    alice.channelcount = 2;
    alice.channelmax = 10;
    alice.language = 2;
    nicks.push_back(alice);
    nicks.push_back(linked_nick("Alicia", "Alice", T0 + DAY, "alice@work.example.org"));
    // Links to a nickname that is itself linked: alice_away leads to Alicia and Alicia to Alice,
    // so the main nickname is two steps away.
    nicks.push_back(linked_nick("alice_away", "Alicia", T0 + 2 * DAY, "alice@home.example.org"));

    // Encrypted passwords: the raw bytes of a digest.
    DaylightNick bob = main_nick("Bob", "\x9f\x86\xd0\x81\x88\x4c\x7d\x65\x9a\x2f\xea\xa0\xc5\x5a\xd0\x95",
                                 T0 + 3 * DAY, "bob@gw.example.net", "Bob the Builder");
    bob.email = "bob@example.net";
    bob.status = 0x0001;
    bob.flags = 0x0002;
    bob.access = {"bob@*.example.net"};
    // The memo limits differ on purpose of coverage: 30 for Alice, -1 here and 0 for Carol, a
    // positive, a negative and a zero value.
    bob.memomax = -1;
    bob.memos = {{1, 0x0000, T0 + 45 * DAY, "Alice", "Thanks for the fix."}};
    bob.language = 8;
    nicks.push_back(bob);
    DaylightNick bob_ = linked_nick("bob_", "Bob", T0 + 4 * DAY, "bob@gw.example.net");
    bob_.status = 0x0001;
    nicks.push_back(bob_);

    DaylightNick carol = main_nick("Carol", "c4r0l", T0 + 5 * DAY, "carol@shell.example.com", "Carol");
    carol.memomax = 0;
    carol.language = 1;  // no such language in the document
    nicks.push_back(carol);

    DaylightNick dave = main_nick("dave", "hunter2", T0 + 6 * DAY, "", "");
    // `main_nick` stored empty strings here; these lines turn them into absent values, which is a
    // different case for a reader.
    dave.last_usermask = std::nullopt;
    dave.last_realname = std::nullopt;
    dave.last_quit = std::nullopt;
    dave.language = 9;
    nicks.push_back(dave);

    DaylightNick spammer = main_nick("Spammer", "x", T0 + 8 * DAY, "spam@bad.example.com", "Buy now");
    // Marks the nickname as forbidden. #ops names it as successor and #spam as founder, so both
    // channels depend on this value.
    spammer.status = 0x0002;
    nicks.push_back(spammer);

    // Damage that the link resolution repairs: a pair linked to each other
    // and a link to a nickname that was dropped.
    nicks.push_back(linked_nick("Ping", "Pong", T0 + 9 * DAY, "ping@example.org"));
    nicks.push_back(linked_nick("Pong", "Ping", T0 + 9 * DAY, "pong@example.org"));
    nicks.push_back(linked_nick("Ghostly", "Casper", T0 + 10 * DAY, "ghost@example.org"));
    return nicks;
}

// An access entry in use.
DaylightAccess access_entry(const char* nick, std::int16_t level) {
    // `in_use` keeps its default here, while the free slots in the channel lists clear it by hand.
    DaylightAccess a;
    a.nick = nick;
    a.level = level;
    return a;
}

// In the lists below kind 0 goes with a host mask and kind 1 with a nickname. Target and reason
// are taken by value and moved into the record; either may be absent.
DaylightAkick akick(std::uint16_t kind, Text target, Text reason) {
    DaylightAkick k;
    k.kind = kind;
    k.target = std::move(target);
    k.reason = std::move(reason);
    return k;
}

// The channels both samples share; the levels and mode words are set per
// package.
std::vector<DaylightChannel> sample_channels() {
    // #lobby must stay first and #help second, because both samples patch them as `channels[0]`
    // and `channels[1]`.
    std::vector<DaylightChannel> channels;

    DaylightChannel lobby;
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
    // The bits add up to 0x0B11; without the two that are dropped, 0x0211 is left.
    lobby.flags = 0x0001 | 0x0010 | 0x0200 | 0x0100 | 0x0800;  // 0x0100 and 0x0800 are not carried over
    lobby.levels = std::vector<std::uint16_t>(12, 5);
    DaylightAccess unused;
    unused.in_use = 0;
    // The free slot must stay at index 2, where `ircs_sample` picks it up again. The other entries
    // cover main nicknames, a linked one with a negative level, and "ghost", which is not among
    // the sample nicknames.
    lobby.access = {access_entry("Bob", 10), access_entry("Carol", 5), unused, access_entry("alice_away", -2), access_entry("ghost", 5)};
    DaylightAkick free_slot;
    free_slot.in_use = 0;
    // Covers a mask, a nickname, a free slot and an entry that is in use but has no target.
    lobby.akicks = {akick(0, "*!*@spam.example.com", "Spam"), akick(1, "troll", "Go away"), free_slot,
                    akick(0, std::nullopt, "no target")};
    lobby.mlock_limit = 50;
    lobby.mlock_key = "sekrit";
    lobby.memos = {{1, 0x0003, T0 + 55 * DAY, "Carol", "Please update the topic."}};
    lobby.memomax = 20;
    lobby.entry_message = "Welcome to #lobby";
    channels.push_back(lobby);

    DaylightChannel help;
    help.name = "#help";
    help.founder = "Carol";
    help.successor = "Carol";  // the founder: cleared
    help.desc = std::nullopt;
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    help.flags = 0x0400 | 0x0008;
    help.access = {access_entry("Alice", 8), access_entry("dave", 12)};
    help.mlock_key = std::nullopt;
    channels.push_back(help);

    DaylightChannel dev;
    dev.name = "#dev";
    dev.founder = "Alicia";  // a linked nickname: the founder is its group
    dev.successor = "alice_away";  // another nickname of the founder's group: cleared
    dev.desc = "Development";
    dev.registered = T0 + 13 * DAY;
    // Names a linked nickname, whose group is Bob's.
    dev.access = {access_entry("bob_", 5)};
    channels.push_back(dev);

    DaylightChannel ops;
    ops.name = "#ops";
    ops.founder = "Bob";
    ops.successor = "Spammer";  // forbidden: no successor
    ops.desc = "Operators";
    ops.registered = T0 + 14 * DAY;
    channels.push_back(ops);

    DaylightChannel forbidden;
    forbidden.name = "#warez";
    forbidden.flags = 0x0080;
    forbidden.registered = T0 + 15 * DAY;
    channels.push_back(forbidden);

    DaylightChannel orphan;
    orphan.name = "#oldclub";
    orphan.founder = "Zed";  // dropped long ago: the channel goes too
    orphan.successor = "Nobody";
    orphan.registered = T0 + 16 * DAY;
    channels.push_back(orphan);

    DaylightChannel spam;
    spam.name = "#spam";
    spam.founder = "Spammer";  // forbidden: the channel goes
    spam.registered = T0 + 17 * DAY;
    channels.push_back(spam);
    return channels;
}

}  // namespace

DaylightData daylight_sample() {
    DaylightData d;
    d.variant = DaylightVariant::daylight;
    d.nicks = sample_nicks();
    d.chan_version = 9;
    d.channels = sample_channels();
    // A reference into the vector, valid because no channel is added after this point.
    DaylightChannel& lobby = d.channels[0];
    // On is 0xC006E4 and off is 0x80004103, with no bit in both. Together with the two masks of
    // #help below, each bit from 5 to 23 occurs exactly once, so a wrongly mapped mode shows up in
    // one place. The unsigned literal is needed for the shift by 31.
    lobby.mlock_on = 0x0004 | 0x0020 | 0x0040 | 0x0080 | (1u << 9) | (1u << 10) | (1u << 22) | (1u << 23);
    lobby.mlock_off = 0x0001 | 0x0002 | (1u << 8) | (1u << 14) | (1u << 31);
    d.channels[1].mlock_on = (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15) | (1u << 16);
    d.channels[1].mlock_off = (1u << 17) | (1u << 18) | (1u << 19) | (1u << 20) | (1u << 21);

    // The first list mixes a main nickname, a missing entry and a name nobody holds; the second
    // includes a linked nickname.
    d.oper_lists = {{{"Alice", std::nullopt, "Nobody"}, std::nullopt}, {{"Bob", "Alicia"}, std::nullopt}};
    d.maxusercnt = 1234;
    d.maxusertime = T0 + 33 * DAY;
    // The last field is 0 in the first entry and seven days after the preceding time in the
    // second. The third has no mask at all.
    d.akills = {
        {"*@evil.example.com", "Drones", "Bob", T0 + 30 * DAY, 0},
        {"baduser@198.51.100.7", "Flooding", "Carol", T0 + 31 * DAY, T0 + 38 * DAY},
        {std::nullopt, "no mask", "Carol", T0 + 31 * DAY, 0},
    };
    d.exceptions = {
        {"*@shell.example.com", 20, "Bob", "Shell provider", T0 + 35 * DAY, 0},
        {"*@192.0.2.10", 5, "Carol", "School NAT", T0 + 36 * DAY, T0 + 100 * DAY},
        {std::nullopt, 3, "Carol", "no mask", 0, 0},
    };
    d.news = {
        {0, 1, "Welcome to the example network!", "Bob", T0 + 10 * DAY},
        {1, 2, "Services upgrade on Sunday.", "Bob", T0 + 40 * DAY},
        {0, 3, "Read the rules at http://example.org/rules", "Carol", T0 + 41 * DAY},
    };
    return d;
}

DaylightData ircs_sample() {
    DaylightData d;
    d.variant = DaylightVariant::ircs;
    d.nicks = sample_nicks();
    d.channels = sample_channels();
    DaylightChannel& lobby = d.channels[0];
    // At 72 characters the name is longer than 64, so a reader with a fixed 64-byte name would cut
    // it or lose its place.
    lobby.name = "#lobby-with-a-name-longer-than-sixty-four-characters-as-ircs-allows-them";
    // The new list is built in full before it replaces the old one, so copying the free slot from
    // `lobby.access[2]` within the same assignment works.
    lobby.access = {access_entry("Bob", 5), access_entry("Carol", 8), lobby.access[2], access_entry("alice_away", -3),
                    access_entry("ghost", 12)};
    // Bits 0 and 1 are on and bits 2 to 7 off, so each of the eight lowest bits is covered once;
    // bits 8 and 15 lie above them.
    lobby.mlock_on = 0x0001 | 0x0002 | 0x0100;  // bit 8 is beyond the IRCS 1.2 letters
    lobby.mlock_off = 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x8000;
    // Carol is the founder of this channel and also stands in its access list, and bob_ is a
    // linked nickname.
    d.channels[1].access = {access_entry("Alice", 6), access_entry("dave", 7), access_entry("Carol", 9), access_entry("bob_", 10)};

    // Five lists, where the other sample has two. The fourth is empty and the second ends in a
    // missing entry.
    d.oper_lists = {{{"Alice"}, std::nullopt},
                    {{"Bob", std::nullopt}, std::nullopt},
                    {{"Carol", "Bob"}, std::nullopt},
                    {{}, std::nullopt},
                    {{"dave", "alice_away", "Nobody"}, std::nullopt}};
    d.maxusercnt = 321;
    // User and host are separate fields here, unlike the single mask of an akill, so either half
    // can be missing; the last two entries lack one each.
    d.glines = {
        {"*", "evil.example.com", "Drones", "Bob", T0 + 30 * DAY, 0},
        {"baduser", "198.51.100.7", "Flooding", "Carol", T0 + 31 * DAY, T0 + 38 * DAY},
        {"nohost", std::nullopt, "no host", "Carol", T0 + 31 * DAY, 0},
        {std::nullopt, "nouser.example.com", "no user", "Carol", T0 + 31 * DAY, 0},
    };
    return d;
}

// Generates everything from counters, so equal arguments give equal records. `nicks` must be above
// zero whenever `channels` is, because channel records take names modulo `nicks`.
void daylight_write_bulk(const std::string& dir, DaylightVariant variant, std::uint32_t nicks,
                         std::uint32_t channels) {
    DaylightData small;
    small.variant = variant;
    small.maxusercnt = nicks;
    small.maxusertime = T0;
    for (std::size_t l = 0; l < 5; ++l) {
        DaylightNickList list;
        // List `l` holds every third user starting at `l`: list 0 has user0, user3 up to user27.
        // List 2 has user2, user5 up to user29, which are all linked nicknames by the rule used
        // for nick.db below.
        for (std::uint32_t i = 0; i < 10 && i < nicks; ++i) list.nicks.push_back(fmt::format("user{}", i * 3 + l));
        small.oper_lists.push_back(list);
    }
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.akills.push_back({fmt::format("*@host{}.example.com", i), "Abuse", "user0", T0, 0});
        small.glines.push_back({"*", fmt::format("host{}.example.com", i), "Abuse", "user0", T0, 0});
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        small.exceptions.push_back({fmt::format("*@10.0.{}.*", i), 10, "user0", "LAN", T0, 0});
        small.news.push_back({static_cast<std::uint16_t>(i % 2), i, "News of the day", "user0", T0 + i});
    }
    // The small files first, then nick.db and chan.db record by record over them.
    daylight_write(dir, small);

    // Records spread evenly over the runs.
    auto write_spread = [](DbFile& f, std::uint64_t n, auto write) {
        // Not reset between runs: each run goes on where the one before stopped.
        std::uint64_t i = 0;
        for (int run = 0; run < DAYLIGHT_RUNS; ++run) {
            // Multiplying before dividing, in 64 bits, spreads the remainder and makes the last
            // end equal `n`, so no record is lost. Ten records over four runs would end at 2, 5, 7
            // and 10.
            std::uint64_t end = n * static_cast<std::uint64_t>(run + 1) / DAYLIGHT_RUNS;
            for (; i < end; ++i) {
                db_write_run_mark(f, true);
                write(i);
            }
            // Closes the run, and is written even when the run holds no record.
            db_write_run_mark(f, false);
        }
    };
    {
        DbHandle f = db_create(dir, "nick.db", 8);
        // One record is reused for all main nicknames, and only the fields set in the callback
        // change. The last-seen time therefore stays at T0 plus thirty days for each of them.
        DaylightNick main = main_nick("", "", T0, "user@host.example.org", "A User");
        main.email = "user@example.org";
        main.url = "http://example.org/~user";
        main.flags = 0x0001 | 0x0040;
        main.language = 2;
        write_spread(*f, nicks, [&](std::uint64_t i) {
            auto registered = T0 + static_cast<std::uint32_t>(i);
            // Every third nickname is linked to the one two places before it: user5 to user3. That
            // index is a multiple of three, so the target is a main nickname already written.
            if (i % 3 == 2) {
                DaylightNick linked = linked_nick("", "", registered, "user@host.example.org");
                linked.nick = fmt::format("user{}", i);
                linked.link = fmt::format("user{}", i - 2);
                daylight_write_nick(*f, linked, variant);
                return;
            }
            main.nick = fmt::format("user{}", i);
            main.pass = fmt::format("pw{}", i * 7919);
            main.registered = registered;
            // The remainders keep both numbers below 256: user250 gets 10.0.51.
            main.access = {fmt::format("user{}@*.example.org", i), fmt::format("*@10.{}.{}.*", i % 250, i % 199)};
            main.memos = {
                {1, 0x0001, registered, "user0", "Hello there, how are you doing?"},
                {2, 0x0000, registered + 60, "user1", "See you at the meeting."},
            };
            daylight_write_nick(*f, main, variant);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", 8);
        DaylightChannel c;
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = 0x0004 | 0x0020;
        c.mlock_key = "key";
        c.entry_message = "Welcome";
        c.memos = {{1, 0, T0, "user0", "Channel memo"}};
        write_spread(*f, channels, [&](std::uint64_t i) {
            c.name = fmt::format("#chan{}", i);
            // Channel 1 gets user3 as founder and user4 as successor, both main nicknames. Once
            // the index passes `nicks` it wraps, and when `nicks` is not a multiple of three it
            // can then land on a linked one.
            c.founder = fmt::format("user{}", (i * 3) % nicks);
            c.successor = fmt::format("user{}", (i * 3 + 1) % nicks);
            c.registered = T0 + static_cast<std::uint32_t>(i);
            // The channel record is reused, so both lists are emptied first; otherwise each
            // channel would also carry the entries of those before it.
            c.access.clear();
            for (std::uint64_t a = 1; a <= 20; ++a) {
                // Levels run 2 to 10 and then 1, twice over, so each from 1 to 10 occurs twice.
                // The users are the twenty after index `i`, repeating when there are fewer
                // nicknames than that.
                c.access.push_back({1, static_cast<std::int16_t>(a % 10 + 1), fmt::format("user{}", (i + a) % nicks)});
            }
            c.akicks.clear();
            for (std::uint16_t k = 0; k < 6; ++k) {
                // Even `k` gives a mask with kind 0 and odd `k` a nickname with kind 1, three of
                // each: k = 2 bans bad2.example.com, k = 1 in channel 0 names user101 if there are
                // that many.
                c.akicks.push_back({1, static_cast<std::uint16_t>(k % 2),
                                    k % 2 ? fmt::format("user{}", (i + 100 + k) % nicks)
                                          : fmt::format("*!*@bad{}.example.com", k),
                                    "Unwanted"});
            }
            daylight_write_channel(*f, c, variant);
        });
        db_finish(f);
    }
}
