/*
 * Writes PTlink data files field by field, in the record shapes of several file versions.
 * ptlink_write makes those files whose version is set, and each begins with the header from
 * ptlink_create. Nicknames and channels go through ptlink_write_nick and ptlink_write_channel,
 * either as one plain list or sorted into runs, as the version demands. The records have no fixed
 * offsets: a field added, left out or moved shifts everything behind it, so the version and flag
 * conditions decide where a reader finds the rest.
 */
#include "testdata/ptlink_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "converter/errors.hpp"
#include "converter/text.hpp"

namespace {

constexpr std::uint8_t HEADER_MARK = 0xFF;
constexpr std::uint16_t VLINE_VERSION = 1;

// Writes no count; callers store it first, in some records with another field in between.
void write_strings(DbFile& f, const std::vector<Text>& strings) {
    for (const Text& s : strings) dbf_write_str(s, f);
}

// A memo is complete, text included, before the next one starts. The count is the caller's part.
void write_memos(DbFile& f, const std::vector<PtlinkMemo>& memos) {
    for (const PtlinkMemo& m : memos) {
        dbf_write_u32(m.number, f);
        dbf_write_u16(m.flags, f);
        dbf_write_u32(m.time, f);
        db_write_field(f, m.sender, 32);
        dbf_write_str(m.text, f);
    }
}

// One name for both record types, so that the template below can hash either.
const std::string& record_name(const PtlinkNick& n) { return n.nick; }
const std::string& record_name(const PtlinkChannel& c) { return c.name; }

// Writes records into `runs` runs, each in the run it asks for or else in
// the run of its name, in the order given.
template <class T, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, int runs, Write write) {
    write_in_runs(
        f, records, runs,
        [runs](const T& r) {
            // A requested run outside the range falls back to the name's own run instead of
            // wrapping: with 256 runs, 255 is kept, while 256 and -1 are replaced.
            int run = r.run.value_or(-1);
            return run < 0 || run >= runs ? ptlink_run_of(record_name(r), runs) : run;
        },
        write);
}

void write_nick_file(const std::string& dir, const PtlinkData& d) {
    // Requires the version to be set, which ptlink_write checks before the call; the other file
    // writers rely on the same.
    std::uint16_t version = *d.nick_version;
    DbHandle f = ptlink_create(dir, "nick.db", version);
    // An explicit count changes this word alone; the records given are still written in full.
    dbf_write_u32(d.nick_count.value_or(static_cast<std::uint32_t>(d.nicks.size())), *f);
    int runs = ptlink_nick_runs(version);
    // Zero stands for a file without runs: records follow the count directly, and a run asked for
    // by a record has no effect.
    if (runs == 0) {
        for (const PtlinkNick& n : d.nicks) ptlink_write_nick(*f, n, version);
    } else {
        write_runs(*f, d.nicks, runs, [&](const PtlinkNick& n) { ptlink_write_nick(*f, n, version); });
    }
    db_finish(f);
}

void write_chan_file(const std::string& dir, const PtlinkData& d) {
    std::uint16_t version = *d.chan_version;
    DbHandle f = ptlink_create(dir, "chan.db", version);
    // Older versions have no count here, so the run marks alone show where the channels end.
    if (version >= 9) dbf_write_u32(d.chan_count.value_or(static_cast<std::uint32_t>(d.channels.size())), *f);
    write_runs(*f, d.channels, ptlink_chan_runs(version),
               [&](const PtlinkChannel& c) { ptlink_write_channel(*f, c, version); });
    db_finish(f);
}

void write_oper_file(const std::string& dir, const PtlinkData& d) {
    DbHandle f = ptlink_create(dir, "oper.db", *d.oper_version);
    dbf_write_u16(static_cast<std::uint16_t>(d.admins.size()), *f);
    // Missing names keep their place and are part of the count before them.
    write_strings(*f, d.admins);
    dbf_write_u16(static_cast<std::uint16_t>(d.opers.size()), *f);
    write_strings(*f, d.opers);
    dbf_write_u32(d.maxusercnt, *f);
    dbf_write_u32(d.maxusertime, *f);
    db_finish(f);
}

void write_akill_file(const std::string& dir, const PtlinkData& d) {
    DbHandle f = ptlink_create(dir, "akill.db", *d.akill_version);
    dbf_write_u16(stored_count(d.akills.size(), d.akill_count), *f);
    // Strings are stored inside the record, between its other fields, so there are no presence
    // words to keep in step.
    for (const PtlinkAkill& a : d.akills) {
        dbf_write_str(a.mask, *f);
        dbf_write_str(a.reason, *f);
        db_write_field(*f, a.who, 32);
        dbf_write_u32(a.set, *f);
        dbf_write_u32(a.expires, *f);
    }
    db_finish(f);
}

void write_news_file(const std::string& dir, const PtlinkData& d) {
    DbHandle f = ptlink_create(dir, "news.db", *d.news_version);
    dbf_write_u16(stored_count(d.news.size(), d.news_count), *f);
    for (const PtlinkNews& n : d.news) {
        dbf_write_u16(static_cast<std::uint16_t>(n.type), *f);
        dbf_write_u32(n.num, *f);
        dbf_write_str(n.text, *f);
        db_write_field(*f, n.who, 32);
        dbf_write_u32(n.time, *f);
    }
    db_finish(f);
}

}  // namespace

// Zero means no runs at all, so it must not reach ptlink_run_of, which divides by the number.
int ptlink_nick_runs(std::uint16_t version) { return version >= 10 ? 0 : 256; }
// The number is 65535, not 65536, so the highest run is 65534.
int ptlink_chan_runs(std::uint16_t version) { return version >= 9 ? 65535 : 256; }

// Multiplies by 33 and adds the lower-case byte, wrapping at 32 bits. For "#a" and "#A" alike: 35
// * 33 + 97 = 1252, which is run 228 of 256, or run 1252 of 65535. The number of runs must be
// positive.
int ptlink_run_of(std::string_view name, int runs) {
    std::uint32_t h = 0;
    for (char c : name) h = h * 33 + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    return static_cast<int>(h % static_cast<std::uint32_t>(runs));
}

DbHandle ptlink_create(const std::string& dir, const char* name, std::uint16_t version) {
    // The shared call leaves the version to this function because the header has its own form
    // here: a mark byte, then a 16-bit version, three bytes in total.
    DbHandle f = db_create_unversioned(dir, name);
    dbf_write_u8(HEADER_MARK, *f);
    dbf_write_u16(version, *f);
    return f;
}


// Version 7 brings the unused block, the e-mail and the time of the last e-mail request, and
// version 9 the leading word; a version 6 record has none of the four.
void ptlink_write_nick(DbFile& f, const PtlinkNick& n, std::uint16_t version) {
    if (version >= 9) dbf_write_u32(n.leading, f);
    db_write_field(f, n.nick, 32);
    db_write_field(f, n.pass, 32);
    if (version >= 7) db_write_field(f, n.unused_block, 16);
    dbf_write_str(n.url, f);
    dbf_write_str(n.unused_str1, f);
    if (version >= 7) dbf_write_str(n.email, f);
    dbf_write_str(n.unused_str2, f);
    dbf_write_str(n.unused_str3, f);
    dbf_write_str(n.last_usermask, f);
    dbf_write_str(n.last_realname, f);
    dbf_write_str(n.last_quit, f);
    dbf_write_u32(n.registered, f);
    dbf_write_u32(n.unused_time1, f);
    dbf_write_u32(n.last_seen, f);
    if (version >= 7) dbf_write_u32(n.last_email_request, f);
    dbf_write_u32(n.unused_time2, f);
    dbf_write_u16(n.status, f);
    dbf_write_u16(n.method, f);
    dbf_write_u32(n.unused_word1, f);
    dbf_write_u16(n.unused_short1, f);
    // Written for unlinked nicknames too, because its presence decides how the record goes on.
    dbf_write_str(n.link, f);
    dbf_write_u16(n.unused_short2, f);
    // A linked record ends here. Flags, joins, memos and language that the description may hold
    // are not stored.
    if (n.link) {
        dbf_write_u16(n.unused_link_tail, f);
        return;
    }
    dbf_write_u32(n.flags, f);
    dbf_write_u32(n.unused_word2, f);
    // The word exists only with one of these two bits, so flags must be written first; a reader
    // needs them to know where the join count starts.
    if (n.flags & (0x0002 | 0x4000)) dbf_write_u32(n.suspend_expires, f);
    dbf_write_u16(stored_count(n.ajoin.size(), n.ajoin_count), f);
    write_strings(f, n.ajoin);
    dbf_write_u16(stored_count(n.memos.size(), n.memo_count), f);
    // Sits between the memo count and the memos. A limit of -1 becomes 65535.
    dbf_write_u16(static_cast<std::uint16_t>(n.memomax), f);
    write_memos(f, n.memos);
    dbf_write_u16(static_cast<std::uint16_t>(n.unused_strings.size()), f);
    // Again a field between a count and its strings; swapping the two would shift the list.
    dbf_write_u16(n.unused_short3, f);
    write_strings(f, n.unused_strings);
    dbf_write_u16(n.unused_short4, f);
    dbf_write_u16(n.unused_short5, f);
    dbf_write_u16(n.language, f);
}

void ptlink_write_channel(DbFile& f, const PtlinkChannel& c, std::uint16_t version) {
    if (version >= 10) dbf_write_u32(c.leading, f);
    db_write_field(f, c.name, 64);
    dbf_write_str(c.founder, f);
    dbf_write_str(c.successor, f);
    dbf_write_u16(c.unused_short1, f);
    dbf_write_u32(c.unused_word1, f);
    db_write_field(f, c.founderpass, 32);
    dbf_write_str(c.desc, f);
    dbf_write_str(c.url, f);
    dbf_write_str(c.email, f);
    dbf_write_u32(c.registered, f);
    dbf_write_u32(c.last_used, f);
    dbf_write_str(c.last_topic, f);
    db_write_field(f, c.last_topic_setter, 32);
    dbf_write_u32(c.last_topic_time, f);
    dbf_write_u32(c.flags, f);
    dbf_write_u16(c.method, f);
    // As with the suspension of a nickname, a flag bit adds a word. The flags come two fields
    // earlier, so a reader already knows.
    if (c.flags & 0x1000) dbf_write_u32(c.unused_word2, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.levels.size()), f);
    for (std::uint16_t l : c.levels) dbf_write_u16(l, f);
    dbf_write_u16(stored_count(c.access.size(), c.access_count), f);
    for (const PtlinkAccess& a : c.access) {
        dbf_write_u16(a.in_use, f);
        // A free slot is just its zero word, but it is counted, so the count is one of slots and
        // not of used entries.
        if (!a.in_use) continue;
        dbf_write_u16(static_cast<std::uint16_t>(a.level), f);
        dbf_write_str(a.nick, f);
        dbf_write_str(a.unused_str, f);
    }
    dbf_write_u16(stored_count(c.akicks.size(), c.akick_count), f);
    for (const PtlinkAkick& k : c.akicks) {
        dbf_write_u16(k.in_use, f);
        if (!k.in_use) continue;
        dbf_write_str(k.mask, f);
        dbf_write_str(k.reason, f);
        dbf_write_str(k.who, f);
        dbf_write_u32(k.last_used, f);
    }
    // From version 8 on the mode locks have 32 bits. Earlier files keep the low 16 bits, so
    // 0x12345 would be stored as 0x2345.
    if (version >= 8) {
        dbf_write_u32(c.mlock_on, f);
        dbf_write_u32(c.mlock_off, f);
    } else {
        dbf_write_u16(static_cast<std::uint16_t>(c.mlock_on), f);
        dbf_write_u16(static_cast<std::uint16_t>(c.mlock_off), f);
    }
    dbf_write_u32(c.mlock_limit, f);
    dbf_write_str(c.mlock_key, f);
    // Unlike the access and autokick counts, this one has no explicit override.
    dbf_write_u16(static_cast<std::uint16_t>(c.memos.size()), f);
    dbf_write_u16(c.memomax, f);
    write_memos(f, c.memos);
    dbf_write_str(c.entry_message, f);
}

// An optional version is also the switch for its file: when it is unset the file is not created.
// This lets a caller write nick.db or chan.db itself, record by record.
void ptlink_write(const std::string& dir, const PtlinkData& d) {
    if (d.nick_version) write_nick_file(dir, d);
    if (d.chan_version) write_chan_file(dir, d);
    if (d.oper_version) write_oper_file(dir, d);
    if (d.akill_version) write_akill_file(dir, d);
    if (d.news_version) write_news_file(dir, d);
    if (d.vline) {
        // Not read by the converter; its presence tells the package apart.
        DbHandle f = ptlink_create(dir, "vline.db", VLINE_VERSION);
        // A single zero word is the whole content behind the header.
        dbf_write_u16(0, *f);
        db_finish(f);
    }
}
