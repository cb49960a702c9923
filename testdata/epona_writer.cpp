/*
 * Turns an in-memory description of an Epona/Anope network into the binary database files of one
 * directory. epona_write creates, fills and finishes one file at a time; nick.db and chan.db go
 * through run-grouped writing that calls the exported record writers, which bulk generators can
 * also call directly. The remaining files are mostly lists behind a 16-bit count. The layouts
 * carry no field tags, so the order and width of the write calls are the format itself, and the
 * version numbers in EponaData choose between its variants.
 */
#include "testdata/epona_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "converter/errors.hpp"
#include "converter/text.hpp"

namespace {

// Serves as both the number of runs written and the range given to db_run_of, for the groups, the
// nicknames and the host cache. The two uses have to agree, or records land in runs that do not
// match their names.
constexpr int NICK_RUNS = 1024;
constexpr int CHAN_RUNS = 256;
constexpr int BOT_RUNS = 256;
constexpr std::uint32_t BOT_VERSION = 10;

// Writes memo records (their count is written by the caller).
void write_memos(DbFile& f, const std::vector<EponaMemo>& memos) {
    // The count cannot be written here, because in both group and channel records the memo limit
    // stands between the count and the first memo.
    for (const EponaMemo& m : memos) {
        dbf_write_u32(m.number, f);
        dbf_write_u16(m.flags, f);
        dbf_write_u32(m.time, f);
        // The sender is a fixed 32-byte block, unlike the text after it, so the two calls are not
        // interchangeable.
        db_write_field(f, m.sender, 32);
        dbf_write_str(m.text, f);
    }
}

// Writes an SGLINE, SQLINE or SZLINE list with its count.
void write_lines(DbFile& f, const std::vector<EponaLine>& lines) {
    // The count field has 16 bits, so a list may hold at most 65535 entries.
    dbf_write_u16(static_cast<std::uint16_t>(lines.size()), f);
    for (const EponaLine& l : lines) {
        dbf_write_str(l.mask, f);
        dbf_write_str(l.who, f);
        dbf_write_str(l.reason, f);
        dbf_write_u32(l.set, f);
        dbf_write_u32(l.expires, f);
    }
}

// Writes oper.db in the layout of its version.
void write_oper(const std::string& dir, const EponaData& d) {
    DbHandle f = db_create(dir, "oper.db", d.oper_version);
    dbf_write_u32(d.maxusercnt, *f);
    dbf_write_u32(d.maxusertime, *f);
    dbf_write_u16(static_cast<std::uint16_t>(d.akills.size()), *f);
    for (const EponaAkill& a : d.akills) {
        dbf_write_str(a.user, *f);
        dbf_write_str(a.host, *f);
        dbf_write_str(a.who, *f);
        dbf_write_str(a.reason, *f);
        dbf_write_u32(a.set, *f);
        dbf_write_u32(a.expires, *f);
    }
    write_lines(*f, d.sglines);
    // Below version 13 the SQLINEs are left out altogether, without even a zero count, so the
    // SZLINE count comes straight after the SGLINEs.
    if (d.oper_version >= 13) write_lines(*f, d.sqlines);
    write_lines(*f, d.szlines);
    // With host_cache false the file ends after the SZLINEs even in version 13. That differs from
    // an empty host_cache_entries, which still writes the run section.
    if (d.oper_version >= 13 && d.host_cache) {
        // Entries are placed by the hash of the host alone; there is no field to force a run as
        // there is for groups, nicknames and channels.
        write_in_runs(*f, d.host_cache_entries, NICK_RUNS, [](const EponaHostCache& h) { return db_run_of(h.host, NICK_RUNS); },
                   [&](const EponaHostCache& h) {
                       dbf_write_str(h.host, *f);
                       dbf_write_u16(h.status, *f);
                       dbf_write_u32(h.used, *f);
                   });
    }
    db_finish(f);
}

// Writes exception.db.
void write_exceptions(const std::string& dir, const EponaData& d) {
    DbHandle f = db_create(dir, "exception.db", d.exception_version);
    // exception_count replaces the real size when set, while the loop still writes the records it
    // has. A stored count of 5 over 2 exceptions thus gives a file that ends too early.
    dbf_write_u16(stored_count(d.exceptions.size(), d.exception_count), *f);
    for (const EponaException& e : d.exceptions) {
        dbf_write_str(e.mask, *f);
        // The cast keeps the bit pattern of a signed limit: -1 is stored as 0xFFFF.
        dbf_write_u16(static_cast<std::uint16_t>(e.limit), *f);
        db_write_field(*f, e.who, 32);
        dbf_write_str(e.reason, *f);
        dbf_write_u32(e.set, *f);
        dbf_write_u32(e.expires, *f);
    }
    db_finish(f);
}

// Writes news.db.
void write_news(const std::string& dir, const EponaData& d) {
    DbHandle f = db_create(dir, "news.db", d.news_version);
    dbf_write_u16(stored_count(d.news.size(), d.news_count), *f);
    for (const EponaNews& n : d.news) {
        dbf_write_u16(static_cast<std::uint16_t>(n.type), *f);
        dbf_write_u32(n.num, *f);
        dbf_write_str(n.text, *f);
        db_write_field(*f, n.who, 32);
        dbf_write_u32(n.time, *f);
    }
    db_finish(f);
}

}  // namespace


void epona_write_group(DbFile& f, const EponaGroup& g, std::uint32_t nick_version) {
    dbf_write_str(g.display, f);
    if (nick_version >= 14) {
        // A fixed block cannot express a missing password, so an absent one becomes an empty
        // field. The older string form is handed the optional itself.
        db_write_field(f, g.pass.value_or(""), 32);
    } else {
        dbf_write_str(g.pass, f);
    }
    dbf_write_str(g.email, f);
    dbf_write_str(g.greet, f);
    dbf_write_u32(g.icq, f);
    dbf_write_str(g.url, f);
    dbf_write_u32(g.flags, f);
    dbf_write_u16(g.language, f);
    dbf_write_u16(static_cast<std::uint16_t>(g.access.size()), f);
    for (const Text& a : g.access) dbf_write_str(a, f);
    // Count, limit, then records: write_memos relies on the count having been written already.
    dbf_write_u16(static_cast<std::uint16_t>(g.memos.size()), f);
    dbf_write_u16(static_cast<std::uint16_t>(g.memomax), f);
    write_memos(f, g.memos);
    dbf_write_u16(g.channelcount, f);
    dbf_write_u16(g.channelmax, f);
}

void epona_write_nick(DbFile& f, const EponaNick& n) {
    dbf_write_str(n.nick, f);
    dbf_write_str(n.last_usermask, f);
    dbf_write_str(n.last_realname, f);
    dbf_write_str(n.last_quit, f);
    dbf_write_u32(n.registered, f);
    dbf_write_u32(n.last_seen, f);
    dbf_write_u16(n.status, f);
    // Names the group this nickname belongs to. Nothing checks that such a group was written, so a
    // dangling name passes through unchanged.
    dbf_write_str(n.display, f);
}

void epona_write_channel(DbFile& f, const EponaChannel& c, std::uint32_t chan_version) {
    db_write_field(f, c.name, 64);
    dbf_write_str(c.founder, f);
    dbf_write_str(c.successor, f);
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
    dbf_write_str(c.forbidby, f);
    dbf_write_str(c.forbidreason, f);
    dbf_write_u16(c.bantype, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.levels.size()), f);
    for (std::uint16_t l : c.levels) dbf_write_u16(l, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.access.size()), f);
    for (const EponaAccess& a : c.access) {
        dbf_write_u16(a.in_use, f);
        // An unused slot consists of its in_use word alone but is still part of the count. One
        // used and one free slot give a count of 2, followed by one full entry and one bare zero.
        if (!a.in_use) continue;
        dbf_write_u16(static_cast<std::uint16_t>(a.level), f);
        dbf_write_str(a.nick, f);
        dbf_write_u32(a.last_seen, f);
    }
    dbf_write_u16(static_cast<std::uint16_t>(c.akicks.size()), f);
    for (const EponaAkick& k : c.akicks) {
        // From version 15 one word carries both bits: a used nickname entry is 3, a used mask 1.
        // Earlier versions spend a word on each, and the second exists only for used entries.
        if (chan_version >= 15) {
            dbf_write_u16(static_cast<std::uint16_t>((k.in_use ? 0x0001 : 0) | (k.is_nick ? 0x0002 : 0)), f);
        } else {
            dbf_write_u16(k.in_use ? 1 : 0, f);
            if (k.in_use) dbf_write_u16(k.is_nick ? 1 : 0, f);
        }
        if (!k.in_use) continue;
        dbf_write_str(k.mask, f);
        dbf_write_str(k.reason, f);
        dbf_write_str(k.who, f);
        dbf_write_u32(k.set, f);
    }
    dbf_write_u32(c.mlock_on, f);
    dbf_write_u32(c.mlock_off, f);
    dbf_write_u32(c.mlock_limit, f);
    dbf_write_str(c.mlock_key, f);
    dbf_write_str(c.mlock_flood, f);
    dbf_write_str(c.mlock_link, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.memos.size()), f);
    dbf_write_u16(c.memomax, f);
    write_memos(f, c.memos);
    dbf_write_str(c.entry_message, f);
    dbf_write_str(c.bot, f);
    dbf_write_u32(c.botflags, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.ttb.size()), f);
    for (std::uint16_t t : c.ttb) dbf_write_u16(t, f);
    // No count precedes these, unlike ttb above: the array type fixes them at five, so resizing it
    // would shift every later field.
    for (std::uint16_t k : c.kicker_settings) dbf_write_u16(k, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.badwords.size()), f);
    for (const EponaBadWord& b : c.badwords) {
        dbf_write_u16(b.in_use, f);
        if (!b.in_use) continue;
        dbf_write_str(b.word, f);
        dbf_write_u16(b.type, f);
    }
}

void epona_write(const std::string& dir, const EponaData& d) {
    {
        DbHandle f = db_create(dir, "nick.db", d.nick_version);
        // An explicit run wins over the hash, which lets a fixture put a record in a run where its
        // name does not belong.
        write_in_runs(*f, d.groups, NICK_RUNS, [](const EponaGroup& g) { return g.run.value_or(db_run_of(g.display, NICK_RUNS)); },
                   [&](const EponaGroup& g) { epona_write_group(*f, g, d.nick_version); });
        // The nicknames form a second full set of runs after the groups, hashed by their own name
        // and not by the display nickname.
        write_in_runs(*f, d.nicks, NICK_RUNS, [](const EponaNick& n) { return n.run.value_or(db_run_of(n.nick, NICK_RUNS)); },
                   [&](const EponaNick& n) { epona_write_nick(*f, n); });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", d.chan_version);
        write_in_runs(*f, d.channels, CHAN_RUNS, [](const EponaChannel& c) { return c.run.value_or(db_run_of(c.name, CHAN_RUNS)); },
                   [&](const EponaChannel& c) { epona_write_channel(*f, c, d.chan_version); });
        db_finish(f);
    }
    write_oper(dir, d);
    write_exceptions(dir, d);
    write_news(dir, d);
    {
        // Not read by the converter; its presence tells the package apart.
        DbHandle f = db_create(dir, "bot.db", BOT_VERSION);
        // Each false mark closes a run at once, so the file holds 256 empty runs.
        for (int i = 0; i < BOT_RUNS; ++i) db_write_run_mark(*f, false);
        db_finish(f);
    }
}
