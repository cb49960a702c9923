/*
 * Builds PTlink data in two ways. ptlink_sample fills one PtlinkData in memory, with nicknames,
 * channels and operator lists that refer to each other by name, and leaves the writing to its
 * caller. ptlink_write_bulk lets ptlink_write make the small files, then streams nick.db and
 * chan.db record by record, reusing one nickname and one channel object so that memory use does
 * not grow with the counts. Since those two files start with their counts, the loops must write
 * exactly as many records as announced.
 */
#include "testdata/ptlink_samples.hpp"

#include <fmt/format.h>

namespace {

constexpr std::uint32_t T0 = 1136073600;  // 2006-01-01 00:00 UTC
constexpr std::uint32_t DAY = 86400;
// The two values used in the method fields of nicknames and channels; a record's password and
// method have to be changed together.
constexpr std::uint16_t PLAIN = 0;
constexpr std::uint16_t MD5 = 3;

// An MD5 digest as the files keep it: 16 raw bytes, zero padded to 32. The
// sample's digests have no control bytes, which the document would carry as
// character references that XML 1.0 does not allow.
std::string digest(unsigned char seed) {
    std::string d(16, '\0');
    // The remainder is at most 222, so the bytes run from 0x20 to 0xFE and none is zero, which
    // keeps the end of the digest apart from the padding. For 'A' (65) the first byte is 0x20 +
    // 2405 % 223 = 0x20 + 175 = 0xCF.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(0x20 + (seed * 37 + i * 101) % 0xDF);
    return d;
}

// An unlinked nickname record with plausible last-seen details.
PtlinkNick nick_record(const char* nick, std::uint32_t registered, const char* mask, const char* realname) {
    PtlinkNick n;
    n.leading = registered;
    n.nick = nick;
    // Seeded with the first letter alone, so Alice and Alicia get the same digest, while
    // alice_away, with a small letter, gets another.
    n.pass = digest(static_cast<unsigned char>(nick[0]));
    n.method = MD5;
    // Exactly the 16 bytes of its field.
    n.unused_block = "0123456789abcdef";
    n.last_usermask = mask;
    n.last_realname = realname;
    n.last_quit = "Quit: see you";
    n.registered = registered;
    n.unused_time1 = registered + DAY;
    // The times are offsets from the registration, so records registered a day apart are also last
    // seen a day apart.
    n.last_seen = registered + 30 * DAY;
    n.last_email_request = registered + 2 * DAY;
    n.unused_time2 = registered + 3 * DAY;
    return n;
}

// A nickname linked to `target`: its record ends after the link.
PtlinkNick linked_record(const char* nick, const char* target, std::uint32_t registered, const char* mask) {
    // Starts from a full record because the writer stores the fields up to the link for linked
    // nicknames too; what it stores after them is left out once a link is set.
    PtlinkNick n = nick_record(nick, registered, mask, "linked");
    n.link = target;
    n.unused_link_tail = 1;
    return n;
}

void add_nicks(PtlinkData& d) {
    PtlinkNick alice = nick_record("Alice", T0, "alice@home.example.org", "Alice Liddell");
    alice.url = "http://alice.example.org/";
    alice.email = "alice@example.org";
    alice.unused_str1 = "ICQ 12345";
    alice.status = 0x0004;                     // never expires
    alice.flags = 0x0001 | 0x0008 | 0x0040;    // kill protection and two plain flag bits
    alice.language = 2;
    // The missing third entry still counts: the stored count is 3.
    alice.ajoin = {"#lobby", "#help", std::nullopt};
    alice.memomax = 30;
    // Number, flags, time, sender and text, in the order write_memos stores them.
    alice.memos = {
        {1, 0x0001, T0 + 40 * DAY, "Bob", "Meeting moved to Friday."},
        {2, 0x0002, T0 + 41 * DAY, "Carol", "Can you op me in #help?"},
    };
    alice.unused_strings = {"note one", std::nullopt};
    d.nicks.push_back(alice);
    d.nicks.push_back(linked_record("Alicia", "Alice", T0 + DAY, "alice@work.example.org"));
    // A chain: alice_away -> Alicia -> Alice.
    d.nicks.push_back(linked_record("alice_away", "Alicia", T0 + 2 * DAY, "alice@home.example.org"));

    PtlinkNick bob = nick_record("Bob", T0 + 3 * DAY, "bob@gw.example.net", "Bob the Builder");
    bob.email = "bob@example.net";
    bob.flags = 0x4000 | 0x0010;  // suspended
    // Stored because 0x4000 is among the flags; without that bit or 0x0002 the writer leaves the
    // word out.
    bob.suspend_expires = T0 + 90 * DAY;
    bob.language = 3;
    bob.memos = {{1, 0x0000, T0 + 45 * DAY, "Alice", "Thanks for the fix."}};
    d.nicks.push_back(bob);
    // The target is spelled BOB but registered as Bob, so the link resolves only when names are
    // compared without regard to case.
    d.nicks.push_back(linked_record("bob_", "BOB", T0 + 4 * DAY, "bob@gw.example.net"));

    PtlinkNick carol = nick_record("Carol", T0 + 5 * DAY, "carol@shell.example.com", "Carol");
    // Replaces the digest that nick_record put there.
    carol.pass = "c4r0l";
    carol.method = PLAIN;  // the only plain password: mixed methods
    // The bit 0x0002 brings the expiry word into the record, with the value the member has by
    // default.
    carol.flags = 0x0002 | 0x0800 | 0x0004 | 0x1000;  // suspended without expiry; 0x0004, 0x1000 dropped
    carol.language = 4;
    // Stored as the 16-bit word 65535.
    carol.memomax = -1;
    d.nicks.push_back(carol);

    PtlinkNick dave = nick_record("dave", T0 + 6 * DAY, "dave@dsl.example.com", "Dave");
    // These replace the strings that nick_record has just set, so they must come after it.
    dave.last_usermask = std::nullopt;  // "@" and an empty real name
    dave.last_realname = std::nullopt;
    dave.last_quit = std::nullopt;
    dave.url = "http://dave.example.com/";
    dave.language = 1;
    d.nicks.push_back(dave);
    d.nicks.push_back(linked_record("DaveW", "dave", T0 + 7 * DAY, "dave@dsl.example.com"));

    PtlinkNick eve = nick_record("Eve", T0 + 7 * DAY, "eve@example.com", "Eve");
    eve.language = 9;  // no such language: the importing side's default
    d.nicks.push_back(eve);

    // A forbidden nickname: no group of its own in the output.
    PtlinkNick spammer = nick_record("Spammer", T0 + 8 * DAY, "spam@spam.example.com", "Buy now");
    spammer.status = 0x0002;
    d.nicks.push_back(spammer);
}

// Leaves in_use as the type sets it; the level and both strings reach the file only when it is
// nonzero.
PtlinkAccess access(const char* nick, std::int16_t level) {
    PtlinkAccess a;
    a.level = level;
    a.nick = nick;
    a.unused_str = "added by Alice";
    return a;
}

// Founders, successors and access entries are plain names, matched by nothing here, so renaming a
// nickname in add_nicks silently changes which cases these channels stand for.
void add_channels(PtlinkData& d) {
    PtlinkChannel lobby;
    lobby.leading = 1;
    lobby.name = "#lobby";
    lobby.founder = "Alice";
    lobby.successor = "Bob";
    lobby.unused_short1 = 3;
    lobby.unused_word1 = 77;
    lobby.founderpass = digest('L');
    lobby.method = MD5;
    lobby.desc = "General chat";
    lobby.url = "http://lobby.example.org/";
    lobby.email = "ops@example.org";
    lobby.registered = T0 + 10 * DAY;
    lobby.last_used = T0 + 60 * DAY;
    lobby.last_topic = "Welcome! Be nice & <polite>.";
    lobby.last_topic_setter = "Alice";
    lobby.last_topic_time = T0 + 59 * DAY;
    lobby.flags = 0x0001 | 0x0010 | 0x0020 | 0x0040 | 0x1000;  // 0x0040 dropped; 0x1000 adds a word
    lobby.unused_word2 = 12345;
    // Parentheses matter: this is fifteen levels of value 5, while braces would make a list of the
    // two numbers 15 and 5.
    lobby.levels = std::vector<std::uint16_t>(15, 5);
    lobby.access = {access("Bob", 10), access("Carol", 5), access("DaveW", 3)};
    PtlinkAccess unused;
    // An unused slot is stored as its in_use word alone but still counts, so the list below has
    // six entries in the file.
    unused.in_use = 0;
    lobby.access.push_back(unused);
    lobby.access.push_back(access("ghost", 5));  // long gone: an empty slot
    lobby.access.push_back(access("Alicia", -1));
    PtlinkAkick by_mask{1, "*!*@spam.example.com", "Spam", "Alice", T0 + 20 * DAY};
    // Placed between two used autokicks, so that a reader has to skip a slot of one word and find
    // the next entry right behind it.
    PtlinkAkick free_slot;
    free_slot.in_use = 0;
    PtlinkAkick no_setter{1, "Spammer!*@*", "Go away", std::nullopt, 0};
    lobby.akicks = {by_mask, free_slot, no_setter};
    lobby.mlock_on = 0x0004 | 0x0020 | 0x0040 | 0x0080 | 0x1000 | 0x2000;  // +ntklOA
    lobby.mlock_off = 0x0001 | 0x0002 | 0x8000;                            // -im
    lobby.mlock_limit = 50;
    // The letters k and l of the lock have their parameters here and in the limit, apart from the
    // mode bits.
    lobby.mlock_key = "sekrit";
    lobby.memos = {{1, 0x0001, T0 + 55 * DAY, "Carol", "Please update the topic."}};
    lobby.memomax = 10;
    lobby.entry_message = "Welcome to #lobby";
    d.channels.push_back(lobby);

    PtlinkChannel help;
    help.leading = 2;
    help.name = "#help";
    help.founder = "Carol";
    help.successor = "carol";  // the founder again: cleared
    help.founderpass = "helpme";
    help.method = PLAIN;
    help.desc = std::nullopt;
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    // Without 0x1000 among them, this record lacks the additional word that #lobby has.
    help.flags = 0x0002 | 0x0004 | 0x0008 | 0x0200 | 0x0400 | 0x0800 | 0x0100;  // 0x0100 dropped
    help.access = {access("Alice", 10), access("dave", 5)};
    help.mlock_on = 0x0008 | 0x0010 | 0x0200 | 0x0400;  // +psRc
    d.channels.push_back(help);

    PtlinkChannel dev;
    dev.leading = 3;
    dev.name = "#dev";
    dev.founder = "dave";
    dev.successor = "Zed";  // not registered: no successor
    dev.method = MD5;
    dev.desc = "Development";
    dev.registered = T0 + 13 * DAY;
    dev.last_used = T0 + 62 * DAY;
    d.channels.push_back(dev);

    PtlinkChannel forbidden;
    forbidden.name = "#warez";
    forbidden.flags = 0x0080;
    forbidden.registered = T0 + 15 * DAY;
    d.channels.push_back(forbidden);

    PtlinkChannel orphan;
    orphan.name = "#oldclub";
    orphan.founder = "Zed";  // dropped long ago: the channel goes too
    orphan.registered = T0 + 16 * DAY;
    d.channels.push_back(orphan);

    PtlinkChannel spam;
    spam.name = "#spam";
    spam.founder = "Spammer";  // a forbidden nickname owns nothing
    spam.registered = T0 + 17 * DAY;
    d.channels.push_back(spam);
}

void add_oper_lists(PtlinkData& d) {
    d.admins = {"Bob"};
    // Four entries are stored, the missing one included.
    d.opers = {"Carol", "bob_", std::nullopt, "Nobody"};  // bob_ is Bob's: stays administrator
    d.maxusercnt = 1234;
    d.maxusertime = T0 + 33 * DAY;
    // Mask, reason, setter, time set and expiry. The second one ends seven days after it was set;
    // the others have zero as their expiry.
    d.akills = {
        {"*@evil.example.com", "Drones", "Bob", T0 + 30 * DAY, 0},
        {"baduser@198.51.100.7", "Flooding", "Carol", T0 + 31 * DAY, T0 + 38 * DAY},
        {std::nullopt, "no mask: not kept", "Carol", T0 + 32 * DAY, 0},
    };
    // The number in second place runs separately for each type: 1 and 2 for type 0, and 1 for type
    // 1.
    d.news = {
        {0, 1, "Welcome to the example network!", "Bob", T0 + 10 * DAY},
        {1, 1, "Services upgrade on Sunday.", "Bob", T0 + 40 * DAY},
        {0, 2, "Read the rules at http://example.org/rules", "Carol", T0 + 41 * DAY},
    };
}

}  // namespace

// The three steps fill different members and do not read each other's, so their order has no
// effect on the result.
PtlinkData ptlink_sample() {
    PtlinkData d;
    add_nicks(d);
    add_channels(d);
    add_oper_lists(d);
    return d;
}

void ptlink_write_bulk(const std::string& dir, std::uint32_t nicks, std::uint32_t channels) {
    PtlinkData small;
    // An unset version makes ptlink_write skip the file. The two large files are written further
    // down instead.
    small.nick_version.reset();
    small.chan_version.reset();
    small.admins = {"user0"};
    // Nicknames come in groups of three, so user3 exists from 10 nicknames on and user6 from 19
    // on.
    small.opers = {"user3", "user6"};
    small.maxusercnt = nicks;
    small.maxusertime = T0;
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.akills.push_back({fmt::format("*@host{}.example.com", i), "Abuse", "user0", T0, 0});
    }
    for (std::uint32_t i = 0; i < 20; ++i) {
        small.news.push_back({static_cast<std::int16_t>(i % 2), i, "News of the day", "user0", T0 + i});
    }
    ptlink_write(dir, small);

    constexpr std::uint16_t NICK_VERSION = 11;
    constexpr std::uint16_t CHAN_VERSION = 10;
    // Rounds up, as an incomplete last group still has its master: 7 nicknames give (7 + 2) / 3 =
    // 3, with user2 having no linked ones. The channel loop takes remainders by this number, so
    // channels require at least one nickname.
    std::uint32_t masters = (nicks + 2) / 3;
    {
        DbHandle f = ptlink_create(dir, "nick.db", NICK_VERSION);
        dbf_write_u32(nicks, *f);
        // Shared by the whole loop, so a value set for one record stays until it is replaced.
        PtlinkNick n = nick_record("user", T0, "user@host.example.org", "A User");
        n.url = "http://example.org/~user";
        n.email = "user@example.org";
        n.method = PLAIN;  // one method throughout: no warnings
        n.flags = 0x0001 | 0x0040;
        n.language = 2;
        // Number 4, for example, has i = 1 and suffix 1: user1_away, linked to user1.
        for (std::uint32_t k = 0; k < nicks; ++k) {
            std::uint32_t i = k / 3;
            static const char* const suffix[] = {"", "_away", "_work"};
            n.nick = fmt::format("user{}{}", i, suffix[k % 3]);
            n.registered = T0 + i;
            n.last_seen = n.registered + DAY;
            if (k % 3 == 0) {
                // The record before was a linked one. With its link left in place, the writer
                // would end this master's record early, without joins and memos. The reverse needs
                // no clearing, since a linked record ends before those lists.
                n.link.reset();
                // With no channels the divisor becomes 1, which avoids a division by zero and
                // names #chan0.
                n.ajoin = {fmt::format("#chan{}", i % (channels ? channels : 1)), "#lobby"};
                n.memos = {
                    {1, 0x0001, T0 + i, "user0", "Hello there, how are you doing?"},
                    {2, 0x0000, T0 + i + 60, "user1", "See you at the meeting."},
                };
            } else {
                n.link = fmt::format("user{}", i);
            }
            ptlink_write_nick(*f, n, NICK_VERSION);
        }
        db_finish(f);
    }
    {
        DbHandle f = ptlink_create(dir, "chan.db", CHAN_VERSION);
        dbf_write_u32(channels, *f);
        PtlinkChannel c;
        c.method = PLAIN;
        c.founderpass = "chanpass";
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = 0x0004 | 0x0020;
        c.entry_message = "Welcome";
        c.memos = {{1, 0x0000, T0, "user0", "Channel memo"}};
        int runs = ptlink_chan_runs(CHAN_VERSION);
        std::uint32_t i = 0;
        for (int run = 0; run < runs; ++run) {
            // Spreads the channels evenly by position, not by the hash of their names. With 3
            // channels and 65535 runs, #chan0 falls into run 21844, the first where 3 * (run + 1)
            // / 65535 reaches 1. The product is taken in 64 bits because 100000 * 65535 no longer
            // fits in 32; in the last run it divides to exactly the channel count.
            std::uint32_t end = static_cast<std::uint32_t>(std::uint64_t{channels} * static_cast<std::uint64_t>(run + 1) /
                                                           static_cast<std::uint64_t>(runs));
            for (; i < end; ++i) {
                c.name = fmt::format("#chan{}", i);
                c.founder = fmt::format("user{}", i % masters);
                c.registered = T0 + i;
                // The channel object is reused, so without clearing, the lists would grow by 30
                // and 10 entries per channel.
                c.access.clear();
                for (std::uint32_t a = 1; a <= 30; ++a) {
                    // Levels go from 1 to 10: a = 9 gives 10 and a = 10 gives 1. With fewer than
                    // 30 masters, names repeat within a list.
                    c.access.push_back({1, static_cast<std::int16_t>(a % 10 + 1),
                                        fmt::format("user{}_away", (i + a) % masters), std::nullopt});
                }
                c.akicks.clear();
                for (std::uint32_t k = 0; k < 10; ++k) {
                    c.akicks.push_back({1, fmt::format("*!*@bad{}.example.com", k), "Unwanted", "user0", T0});
                }
                // A true mark announces one more record; the false mark after the loop ends the
                // run and is written for empty runs too.
                db_write_run_mark(*f, true);
                ptlink_write_channel(*f, c, CHAN_VERSION);
            }
            db_write_run_mark(*f, false);
        }
        db_finish(f);
    }
}
