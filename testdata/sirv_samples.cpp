/*
 * Supplies SirvData for three related families, as a hand-made sample returned in memory and as a
 * bulk directory written to disk. sirv_sample takes the defaults of sirv_data, sets the versions
 * and then lets the add functions fill in nicknames, channels, memo boxes and lists. The records
 * refer to one another by nickname text alone, so renaming one changes what channels, links and
 * memos resolve to. sirv_write_bulk writes the small lists through sirv_write, then creates
 * nick.db, chan.db and memo.db again and streams records into them, so memory use does not grow
 * with their number.
 */
#include "testdata/sirv_samples.hpp"

#include <fmt/format.h>

#include "converter/readers/sirv_common.hpp"
#include "testdata/db_writer_common.hpp"

namespace {

constexpr std::uint32_t T0 = 1104537600;  // 2005-01-01 00:00 UTC
constexpr std::uint32_t DAY = 86400;

// MD5 digests as the packages store encrypted passwords: 16 raw bytes. These
// two hold no control characters, which the document could carry only as
// character references that XML 1.0 does not allow.
const std::string DIGEST("\x5e\xbe\x22\x94\xec\xd0\xe0\xf0\x8e\xab\x76\x90\xd2\xa6\xee\x69", 16);
const std::string DIGEST2("\x9a\x2a\x3c\x51\x7e\x21\x09\x42\xc8\x0d\x5f\x63\x0a\xab\xcd\xef", 16);

// Fills the fields that the sample nicknames share; callers then override what makes each one
// special, and other fields keep the defaults of SirvNick. For a linked nickname, mask carries the
// name of the link's target instead of a user mask.
SirvNick nick_record(const char* nick, const char* pass, std::uint32_t registered, const char* mask,
                     const char* realname) {
    SirvNick n;
    n.nick = nick;
    n.pass = pass;
    n.registered = registered;
    n.last_seen = registered + 30 * DAY;
    n.last_usermask = mask;
    n.last_realname = realname;
    n.memomax = 20;
    return n;
}

void add_nicks(SirvData& d) {
    bool auspice = d.family == SirvFamily::auspice;

    SirvNick alice = nick_record("Alice", "wonderland", T0, "alice@home.example.org", "Alice Liddell");
    alice.flags = 0x0001 | 0x0002 | 0x0010 | 0x0040 | 0x2000 | 0x0100;  // 0x0100 maps to nothing
    alice.memomax = 30;
    alice.url = "http://alice.example.org/";
    alice.email = "alice@example.org";
    // The gaps are deliberate: an absent string clears its presence field and is left out of the
    // file, so a reader that ignores the field would take the next string for this one.
    alice.dropped = {"greet: hello", std::nullopt, "icq 12345", "info line"};
    alice.sirv_dropped = "SirvNET extra";
    alice.auspice_dropped = {"first A", std::nullopt, "later A", std::nullopt, "later C"};
    alice.last_quit = "Quit: see you";
    // An absent entry inside a counted list differs from an absent dropped string: it is still
    // written and counted, so this list is stored with a count of 3.
    alice.access = {"*alice@*.example.org", std::nullopt, "*@192.0.2.*"};
    alice.ajoin = {"#lobby", std::nullopt, "#help"};
    alice.counted = {"dropped one", std::nullopt};
    alice.memos = {"Replaced by memo.db"};  // memo.db has a box for Alice
    d.nicks.push_back(alice);

    SirvNick bob = nick_record("Bob", "", T0 + 3 * DAY, "bob@gw.example.net", "Bob the Builder");
    bob.pass = DIGEST;
    bob.flags = 0x0008 | 0x0200 | 0x0020 | 0x0080;  // encrypted, never expires
    bob.access = {"bob@*.example.net"};
    d.nicks.push_back(bob);

    SirvNick carol = nick_record("Carol", "", T0 + 5 * DAY, "carol@shell.example.com", "Carol");
    carol.pass = DIGEST2;
    carol.flags = 0x0008 | 0x1000;  // encrypted again (one warning), memos off
    carol.email = "carol@example.com";
    // Only Auspice leaves these strings out of the file when they are absent. Carol lacks the user
    // mask and dave, below, the real name, so each is missing once without the other.
    if (auspice) {
        carol.last_usermask = std::nullopt;  // Auspice says it is not there
        carol.last_quit = "Ping timeout";
    }
    d.nicks.push_back(carol);

    SirvNick dave = nick_record("dave", "hunter2", T0 + 6 * DAY, "dave@dsl.example.com", "Dave");
    dave.flags = 0x20000 | 0x4000;  // suspended on Bolivia only; 0x4000 maps to nothing
    dave.url = "http://dave.example.com/";
    dave.memos = {"First memo kept from nick.db", "Second memo kept from nick.db"};
    if (auspice) dave.last_realname = std::nullopt;
    d.nicks.push_back(dave);

    SirvNick spammer = nick_record("Spammer", "x", T0 + 8 * DAY, "spam@bad.example.com", "Buy now");
    spammer.flags = 0x0004;  // forbidden: no group, no user mask
    d.nicks.push_back(spammer);

    // Linked on Auspice; the same bit means nothing to the others, where the
    // user mask is just a user mask.
    SirvNick alicia = nick_record("Alicia", "", T0 + DAY, "Alice", "Alice at work");
    alicia.flags = 0x800000;
    alicia.access = {"*@work.example.org"};
    // A set run replaces the one worked out from the name. Runs are written in ascending order, so
    // 10, 20 and 30 fix the order Alicia, Chain, Relay in the file whatever their names would
    // give.
    alicia.run = 10;
    d.nicks.push_back(alicia);
    // The four nicknames below have another nickname's name as their user mask and make sense only
    // as links, so the other families stop at six.
    if (!auspice) return;

    // A chain of links walked from its start: Relay, Chain and Alicia all
    // end in Alice's group.
    SirvNick chain = nick_record("Chain", "", T0 + 9 * DAY, "Alicia", "");
    chain.flags = 0x800000;
    chain.run = 20;  // read after Alicia, so walked before her
    d.nicks.push_back(chain);
    // The target is spelled "chain" while the record is "Chain", so the link is found only when
    // names are compared without regard to case.
    SirvNick relay = nick_record("Relay", "", T0 + 12 * DAY, "chain", "");
    relay.flags = 0x800000;
    relay.run = 30;
    d.nicks.push_back(relay);
    // A link to itself, again in another case: following it without a check for nicknames already
    // visited would never end.
    SirvNick loop = nick_record("Loop", "", T0 + 10 * DAY, "loop", "");
    loop.flags = 0x800000;
    d.nicks.push_back(loop);
    // The sample has no nickname called Nobody, so this link has no target.
    SirvNick ghost = nick_record("Ghost", "", T0 + 11 * DAY, "Nobody", "");
    ghost.flags = 0x800000;
    d.nicks.push_back(ghost);
}

SirvAccess access(const char* nick, std::int16_t level) {
    SirvAccess a;
    a.nick = nick;
    a.level = level;
    return a;
}

void add_channels(SirvData& d, std::uint32_t chan_version) {
    bool auspice = d.family == SirvFamily::auspice;
    bool auspice_8 = auspice && chan_version == 8;
    // The same condition under which sirv_write_channel stores the extra string of an access
    // entry. Bolivia needs no test of its own here, as its chan.db version is 5.
    bool extended = auspice || chan_version >= 8;

    SirvChannel lobby;
    lobby.name = "#lobby";
    lobby.founder = "Alice";
    lobby.founderpass = std::string(32, 'p');  // a full field: 31 characters kept
    lobby.desc = "General chat";
    lobby.registered = T0 + 10 * DAY;
    lobby.last_used = T0 + 60 * DAY;
    // Both forms of the mode lock are set because the writer picks one: these masks go to SirvNET
    // and Bolivia, the letters below to Auspice. The masks are 0x1FE5 and 0x001A, which do not
    // overlap and together cover the bits up to 0x1000 (0x1FFF).
    lobby.mlock_on = 0x0001 | 0x0004 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000;
    lobby.mlock_off = 0x0002 | 0x0008 | 0x0010;
    lobby.mlock_on_letters = "ntk\rl";
    lobby.mlock_off_letters = "i\r\nm";
    lobby.mlock_limit = 50;
    lobby.mlock_key = "sekrit";
    // The ampersand and the angle brackets must be escaped wherever this topic ends up in XML.
    lobby.last_topic = "Welcome! Be nice & <polite>.";
    lobby.last_topic_setter = "Alice";
    lobby.last_topic_time = T0 + 59 * DAY;
    lobby.flags = 0x0001 | 0x0002 | 0x0008 | 0x0010 | 0x0020 | 0x01000000 | 0x0100;
    lobby.url = "http://lobby.example.org/";
    lobby.dropped = {"entry message", std::nullopt, std::nullopt, "forbidden by", "forbid reason"};
    lobby.successor = "Bob";
    lobby.mlock_link = "#overflow";
    lobby.mlock_flood = "5:10";
    lobby.block_dropped = "bot name";
    lobby.block8_dropped = {"eight A", std::nullopt, "eight C", std::nullopt};
    lobby.list_a = {"list A one", std::nullopt};
    lobby.list_b = {"list B one"};
    // "ghost" is a nickname of the sample on Auspice only, and there a link without a target. The
    // lines below pick entries by position (0 is Bob, 1 Carol, 3 dave), so a new entry belongs at
    // the end or the special cases move to other nicknames.
    lobby.access = {access("Bob", 10), access("Carol", 5), access("ghost", 5), access("dave", -1)};
    lobby.access[1].in_use = 0;       // a free slot keeps its level
    // access() takes a C string and cannot express an absent nickname, so the entry is made with
    // an empty one that is then removed.
    SirvAccess null_nick = access("", 3);
    null_nick.nick = std::nullopt;
    lobby.access.push_back(null_nick);
    if (extended) lobby.access[0].extra = "added by Alice";
    if (auspice_8) lobby.access[3].auspice_empty = true;
    // The four entries pair a present or absent name with a present or absent reason, so each
    // combination occurs once.
    lobby.akicks = {{true, "Spammer", "Go away"}, {false, "*!*@spam.example.com", std::nullopt},
                    {false, std::nullopt, "dropped with its mask"}, {true, std::nullopt, std::nullopt}};
    lobby.words = {1, 2, 3};
    d.channels.push_back(lobby);

    SirvChannel help;
    help.name = "#help";
    help.founder = "Carol";
    help.founderpass = "helppass";
    help.desc = "Ask here";
    help.registered = T0 + 12 * DAY;
    help.last_used = T0 + 61 * DAY;
    help.mlock_on = 0x0800;  // Bolivia's M, SirvNET's c
    help.mlock_off = 0x0100;
    help.mlock_on_letters = std::string(70, 'x');  // a full field: 63 letters kept
    help.flags = 0x0004 | 0x0200 | 0x0040 | 0x04000000 | 0x08000000;
    help.successor = "Carol";  // the founder: cleared
    // On Auspice Alicia is a link to Alice, so both entries concern one group, with levels 20 and
    // 1; on the other families they are two separate nicknames.
    help.access = {access("Alice", 20), access("Alicia", 1)};
    d.channels.push_back(help);

    SirvChannel warez;
    warez.name = "#warez";
    warez.flags = 0x0080 | 0x01000000;  // forbidden, without a founder
    warez.desc = std::nullopt;
    warez.registered = T0 + 15 * DAY;
    d.channels.push_back(warez);

    SirvChannel oldclub;
    oldclub.name = "#oldclub";
    oldclub.founder = "Zed";  // dropped long ago: the channel goes too
    oldclub.desc = "Gone";
    d.channels.push_back(oldclub);

    SirvChannel spam;
    spam.name = "#spam";
    spam.founder = "Spammer";  // a forbidden nickname founds nothing
    spam.desc = "Spam";
    d.channels.push_back(spam);
    if (!auspice) return;

    // The last three channels differ in their successor: an unknown nickname, a forbidden one and
    // a null string. The later two start as copies of this one, so a change to its founder or
    // flags reaches them too.
    SirvChannel dev;
    dev.name = "#dev";
    dev.founder = "dave";
    dev.desc = "Development";
    dev.successor = "Nobody";
    dev.flags = 0x01000000;
    d.channels.push_back(dev);
    SirvChannel games = dev;
    games.name = "#games";
    games.desc = "Games";
    games.successor = "Spammer";
    d.channels.push_back(games);
    SirvChannel quiet = dev;
    quiet.name = "#quiet";
    quiet.desc = "Quiet";
    quiet.successor = std::nullopt;
    quiet.successor_null = true;  // present but null: no successor, no warning
    d.channels.push_back(quiet);
}

SirvMemo memo(const char* sender, std::uint32_t number, std::uint32_t time, std::uint32_t flags, const char* text) {
    SirvMemo m;
    m.sender = sender;
    m.number = number;
    m.time = time;
    m.flags = flags;
    m.text = text;
    return m;
}

void add_memos(SirvData& d) {
    SirvMemoBox alice{"Alice", {}, std::nullopt, std::nullopt};
    // The flag words 1, 0, 9 and 8 cover the four combinations of the bits 0x0001 and 0x0008.
    alice.memos = {memo("Bob", 1, T0 + 40 * DAY, 0x0001, "Meeting moved to Friday."),
                   memo("Carol", 2, T0 + 41 * DAY, 0x0000, "Can you op me in #help?"),
                   memo("dave", 3, T0 + 42 * DAY, 0x0009, "Read and kept."),
                   memo("Bob", 4, T0 + 43 * DAY, 0x0008, "Kept.")};
    alice.memos[0].extra = "reply to 0";
    d.memo_boxes.push_back(alice);
    SirvMemoBox bob{"Bob", {memo("Alice", 1, T0 + 45 * DAY, 0x0001, "Thanks for the fix.")}, std::nullopt,
                    std::nullopt};
    d.memo_boxes.push_back(bob);
    // No nickname record is called Zed, so this box has no owner. Its strings, the extra one
    // included, must still be read past to reach the records behind them.
    SirvMemoBox zed{"Zed", {memo("Alice", 1, T0 + 46 * DAY, 0x0001, "Nobody reads this.")}, std::nullopt,
                    std::nullopt};
    zed.memos[0].extra = "also dropped";
    d.memo_boxes.push_back(zed);
    // An empty box is stored as its fixed part with a count of 0 and nothing after it.
    d.memo_boxes.push_back({"Carol", {}, std::nullopt, std::nullopt});
}

void add_lists(SirvData& d) {
    // The second entry expires seven days after it was set, while the others store 0 as the
    // expiry. The third has an empty setter and neither mask nor reason.
    d.akills = {{"Bob", T0 + 30 * DAY, 0, "*@evil.example.com", "Drones"},
                {"Carol", T0 + 31 * DAY, T0 + 38 * DAY, "baduser@198.51.100.7", "Flooding"},
                {"", T0 + 32 * DAY, 0, std::nullopt, std::nullopt}};
    // The limit 40000 is above 32767, so it would come out wrong if it were read as a signed
    // 16-bit number.
    d.triggers = {{40000, "Bob", "*@shell.example.com"}, {5, "Carol", "*@192.0.2.10"}};
    switch (d.family) {
        case SirvFamily::sirv:
            d.os_sa = {"Alice", std::nullopt, "Nobody"};
            d.os_sop = {"Bob", "Alice"};
            break;
        case SirvFamily::auspice:
            // The fourth entry has no nickname but does have a dropped string, which a reader has
            // to consume although the entry names nobody.
            d.admins = {{"Alice", {"a", std::nullopt, "c"}, {"counted"}, 0x0004},
                        {"Bob", {}, {}, 0x0002},
                        {"Carol", {}, {std::nullopt, "two"}, 0x0006},
                        {std::nullopt, {"no nickname"}, {}, 0x0004},
                        {"dave", {}, {}, 0x0001}};
            break;
        case SirvFamily::bolivia:
            d.glines = {{"*sub7*", "Trojan", "Bob"}, {"*bot*", "Bots", std::nullopt}};
            d.qlines = {"*Serv", std::nullopt};
            d.zlines = {{"203.0.113.*", "Open proxies", "Carol"}, {std::nullopt, std::nullopt, std::nullopt}};
            break;
    }
}

// Writes n records spread evenly over the runs.
template <class Write>
void write_spread(DbFile& f, std::uint64_t n, Write write) {
    std::uint64_t i = 0;
    for (int run = 0; run < SIRV_RUNS; ++run) {
        // Each end is computed from the total, so rounding never adds up and the last end is
        // exactly n. With 10 records and 4 runs the ends would be 2, 5, 7 and 10, giving runs of
        // 2, 3, 2 and 3 records.
        std::uint64_t end = n * static_cast<std::uint64_t>(run + 1) / SIRV_RUNS;
        for (; i < end; ++i) {
            db_write_run_mark(f, true);
            write(i);
        }
        // A run without records still gets its closing mark, so the number of runs in the file
        // does not depend on n.
        db_write_run_mark(f, false);
    }
}

}  // namespace

SirvData sirv_sample(SirvFamily family, std::uint32_t version) {
    SirvData d = sirv_data(family);
    if (family == SirvFamily::sirv) {
        d.nick_version = d.chan_version = d.memo_version = d.akill_version = d.trigger_version = version;
        d.os_sa_version = d.os_sop_version = version;
    }
    if (family == SirvFamily::auspice) d.chan_version = version;
    add_nicks(d);
    add_channels(d, d.chan_version);
    add_memos(d);
    add_lists(d);
    return d;
}

// The nicknames are user0 up to user{nicks - 1}. With any channels at all, nicks must be above
// zero, because founders and list entries are taken modulo nicks.
void sirv_write_bulk(const std::string& dir, SirvFamily family, std::uint32_t nicks, std::uint32_t channels) {
    SirvData small = sirv_data(family);
    for (std::uint32_t i = 0; i < 100; ++i) {
        small.akills.push_back({"Bob", T0, 0, fmt::format("*@host{}.example.com", i), "Abuse"});
    }
    // The lists of all families are filled without a test, since sirv_write stores only those that
    // belong to the given family.
    for (std::uint32_t i = 0; i < 20; ++i) {
        small.triggers.push_back({10, "Bob", fmt::format("*@10.0.{}.*", i)});
        small.os_sa.push_back(fmt::format("user{}", i));
        small.os_sop.push_back(fmt::format("user{}", i + 20));
        small.admins.push_back({fmt::format("user{}", i), {}, {}, i % 2 ? 0x0002u : 0x0004u});
        small.glines.push_back({fmt::format("*bot{}*", i), "Bots", "Bob"});
        small.qlines.push_back(fmt::format("*Serv{}", i));
        small.zlines.push_back({fmt::format("10.1.{}.*", i), "Proxies", "Bob"});
    }
    // The small files first, then the large ones record by record over them.
    sirv_write(dir, small);
    bool auspice = family == SirvFamily::auspice;
    {
        DbHandle f = db_create(dir, "nick.db", small.nick_version);
        // One record is reused for the whole file: the constant fields are set here, and the
        // callback must assign each varying field every time, or a value of the previous nickname
        // would remain.
        SirvNick n;
        n.url = "http://example.org/~user";
        n.email = "user@example.org";
        n.last_realname = "A User";
        n.flags = 0x0001 | 0x0040;
        n.memomax = 20;
        write_spread(*f, nicks, [&](std::uint64_t i) {
            // Nickname 5 is linked (5 % 3 is 2) and points to user3. The target's number is always
            // a multiple of 3, so it is never a link itself and chains cannot form.
            bool linked = auspice && i % 3 == 2;
            n.nick = fmt::format("user{}", i);
            n.pass = fmt::format("pw{}", i * 7919);
            n.registered = T0 + static_cast<std::uint32_t>(i);
            n.last_seen = n.registered + DAY;
            n.last_usermask = linked ? fmt::format("user{}", i - 2) : "user@host.example.org";
            n.flags = linked ? 0x800000 : 0x0001 | 0x0040;
            // The remainders keep both numbers valid as address parts. user1000 gets *@10.0.5.*,
            // and a pair comes back only after 250 * 199 = 49750 nicknames.
            n.access = {fmt::format("user{}@*.example.org", i), fmt::format("*@10.{}.{}.*", i % 250, i % 199)};
            if (auspice) n.ajoin = {"#chan0"};
            sirv_write_nick(*f, n, family);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", small.chan_version);
        SirvChannel c;
        c.desc = "A channel";
        c.last_topic = "Topic of the channel";
        c.last_topic_setter = "user0";
        c.mlock_on = 0x0004 | 0x0020;
        c.mlock_on_letters = "nt";
        write_spread(*f, channels, [&](std::uint64_t i) {
            c.name = fmt::format("#chan{}", i);
            // With 1000 nicknames, channel 333 belongs to user999 and channel 334 wraps round to
            // user2.
            c.founder = fmt::format("user{}", (i * 3) % nicks);
            c.registered = T0 + static_cast<std::uint32_t>(i);
            c.access.clear();
            for (std::uint64_t a = 1; a <= 30; ++a) {
                // Levels run from 2 to 10 and then 1, three times over. The 30 nicknames differ
                // from one another as long as there are at least 30.
                c.access.push_back(
                    {static_cast<std::int16_t>(a % 10 + 1), 1, fmt::format("user{}", (i + a) % nicks), {}, false});
            }
            c.akicks.clear();
            for (std::uint64_t k = 0; k < 10; ++k) {
                // Odd entries name a nickname and even ones a mask, five of each. The offset of
                // 100 keeps these nicknames out of the access list above once there are 109 or
                // more.
                bool by_nick = k % 2 == 1;
                c.akicks.push_back({by_nick,
                                    by_nick ? fmt::format("user{}", (i + 100 + k) % nicks)
                                            : fmt::format("*!*@bad{}.example.com", k),
                                    "Unwanted"});
            }
            // The version passed here decides the record layout, so it must be the one db_create
            // was given for this file.
            sirv_write_channel(*f, c, family, small.chan_version);
        });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "memo.db", small.memo_version);
        SirvMemoBox box;
        box.memos = {memo("user0", 1, T0, 0x0001, "Hello there, how are you doing?"),
                     memo("user1", 2, T0 + 60, 0x0000, "See you at the meeting.")};
        write_spread(*f, nicks, [&](std::uint64_t i) {
            box.nick = fmt::format("user{}", i);
            sirv_write_memo_box(*f, box);
        });
        db_finish(f);
    }
}
