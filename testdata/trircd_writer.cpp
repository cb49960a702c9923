/*
 * Turns an in-memory TrircdData into the twelve database files of one directory, finishing each
 * file before the next is created. Records are laid out in one of three ways: in 256 runs chosen
 * by name, after an introducing byte each, or after a 16-bit count; oper.db has a layout of its
 * own. The record writers keep no state and only append to the DbFile they are given. The order of
 * their calls is therefore the file format itself, and moving one call shifts every field behind
 * it.
 */
#include "testdata/trircd_writer.hpp"

#include <algorithm>
#include <cstring>

#include "testdata/db_writer_common.hpp"

namespace {

// Valid run numbers are 0 to 255, for nick.db and chan.db alike.
constexpr int RUNS = 256;

// Writes no count: the callers store the number of memos and then the memo limit first, so the
// count does not stand directly before the memos.
void write_memos(DbFile& f, const std::vector<TrircdMemo>& memos) {
    for (const TrircdMemo& m : memos) {
        dbf_write_u32(m.number, f);
        dbf_write_u16(m.flags, f);
        dbf_write_u32(m.time, f);
        db_write_field(f, m.sender, 32);
        dbf_write_str(m.text, f);
    }
}

// The suspended flag byte and, when set, the suspension.
void write_suspension(DbFile& f, const std::optional<TrircdSuspension>& s) {
    // Without a suspension this one byte is all that is stored, so the next field of the record
    // follows at once.
    dbf_write_flag(s.has_value(), f);
    if (!s) return;
    db_write_field(f, s->who, 32);
    dbf_write_str(s->reason, f);
    dbf_write_u32(s->suspended, f);
    dbf_write_u32(s->expires, f);
}

// The extra-data flag byte and, when set, its field and string.
void write_extra(DbFile& f, const std::optional<TrircdExtra>& e) {
    dbf_write_flag(e.has_value(), f);
    if (!e) return;
    db_write_field(f, e->field, 32);
    dbf_write_str(e->text, f);
}

// The caller must have written the number of strings already, since nothing here marks where the
// list ends.
void write_strings(DbFile& f, const std::vector<Text>& strings) {
    for (const Text& s : strings) dbf_write_str(s, f);
}

// The run a record stands in: the one it asks for, else the one of its name.
template <class T>
int run_of(const T& record, const std::string& name) {
    int run = record.run.value_or(db_run_of(name, RUNS));
    // A requested run outside the range, such as -1 or 256, falls back to run 0, so every record
    // gets a run that exists.
    return run < 0 || run >= RUNS ? 0 : run;
}

// Writes the 256 runs of a file, each record in its run, keeping the given
// order within a run.
template <class T, class Name, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, Name name, Write write) {
    // The first callback picks the run of a record and the second writes it; `name` tells run_of
    // which field to hash, as nicknames and channels keep it in different members.
    write_in_runs(
        f, records, RUNS, [&](const T& r) { return run_of(r, name(r)); }, [&](const T& r) { write(f, r); });
}

// Writes a file holding a count and that many records.
template <class T, class Write>
void write_counted(const std::string& dir, const char* name, std::uint32_t version, const std::vector<T>& records,
                   Write write) {
    DbHandle f = db_create(dir, name, version);
    // The count goes out before any record, so the whole vector must be at hand; an empty one
    // gives a file with a count of 0.
    dbf_write_u16(static_cast<std::uint16_t>(records.size()), *f);
    for (const T& r : records) write(*f, r);
    db_finish(f);
}

// A mask record; the line files before version 23 store no times.
void write_mask(DbFile& f, const TrircdMask& m, bool with_times) {
    dbf_write_str(m.mask, f);
    dbf_write_str(m.reason, f);
    db_write_field(f, m.setter, 32);
    // Leaving out the times shortens the record by two 32-bit values, so the choice has to be the
    // same for all records of a file.
    if (!with_times) return;
    dbf_write_u32(m.set, f);
    dbf_write_u32(m.expires, f);
}

void write_masks(const std::string& dir, const char* name, std::uint32_t version,
                 const std::vector<TrircdMask>& masks, bool always_timed) {
    // Version 22 with always_timed false gives records without times, version 23 or 25 gives them
    // with times; with always_timed true the version has no say.
    bool with_times = always_timed || version >= 23;
    write_counted(dir, name, version, masks, [&](DbFile& f, const TrircdMask& m) { write_mask(f, m, with_times); });
}

// Both lists carry their own 16-bit count, and the password comes last because it may be absent.
void write_oper(const std::string& dir, const TrircdData& d) {
    DbHandle f = db_create(dir, "oper.db", d.oper_version);
    dbf_write_u16(static_cast<std::uint16_t>(d.admins.size()), *f);
    write_strings(*f, d.admins);
    dbf_write_u16(static_cast<std::uint16_t>(d.opers.size()), *f);
    write_strings(*f, d.opers);
    dbf_write_u32(d.maxusercnt, *f);
    dbf_write_u32(d.maxusertime, *f);
    // This byte is the reverse of the other flag bytes: 0 means that a password field follows, 1
    // that there is none.
    dbf_write_u8(d.supass ? 0 : 1, *f);
    if (d.supass) db_write_field(*f, *d.supass, 32);
    db_finish(f);
}

// Writes a flat-sequence file: each record after its introducing byte.
template <class T, class Write>
void write_flat(const std::string& dir, const char* name, std::uint32_t version, const std::vector<T>& records,
                Write write) {
    // No count is stored, so records can be added one by one without knowing their number; an
    // empty vector writes no mark and no record.
    DbHandle f = db_create(dir, name, version);
    for (const T& r : records) {
        trircd_write_flat_mark(*f);
        write(*f, r);
    }
    db_finish(f);
}

}  // namespace

// Shared by write_flat and by callers that write a flat file record by record; it has to come
// directly before the record it introduces.
void trircd_write_flat_mark(DbFile& f) { dbf_write_u8(1, f); }

// Writes the part common to both kinds of nickname first, then either the short tail of a linked
// one or the fields of a main one.
void trircd_write_nick(DbFile& f, const TrircdNick& n) {
    db_write_field(f, n.nick, 32);
    db_write_field(f, n.pass, 32);
    dbf_write_str(n.url, f);
    dbf_write_str(n.email, f);
    dbf_write_str(n.last_usermask, f);
    dbf_write_str(n.last_realname, f);
    dbf_write_str(n.last_quit, f);
    dbf_write_u32(n.registered, f);
    dbf_write_u32(n.last_seen, f);
    dbf_write_u16(n.status, f);
    dbf_write_str(n.link, f);
    dbf_write_u16(n.link_count, f);
    // The link string written above decides the rest of the record: with a target only one more
    // word follows, and everything from `flags` on is left out even if it is set.
    if (n.link) {
        dbf_write_u16(n.linked_tail, f);
        return;
    }
    dbf_write_u32(n.flags, f);
    write_suspension(f, n.suspension);
    // An explicit count replaces only the stored number. With access_count 5 and two masks the
    // file says 5, yet two strings follow, which allows records whose count and contents disagree.
    dbf_write_u16(n.access_count.value_or(static_cast<std::uint16_t>(n.access.size())), f);
    write_strings(f, n.access);
    dbf_write_u16(static_cast<std::uint16_t>(n.memos.size()), f);
    // The limit is signed in memory and keeps its bit pattern: -1 is stored as 65535.
    dbf_write_u16(static_cast<std::uint16_t>(n.memomax), f);
    write_memos(f, n.memos);
    dbf_write_u16(n.channelcount, f);
    dbf_write_u16(n.channelmax, f);
    dbf_write_u16(static_cast<std::uint16_t>(n.language), f);
}

// Lists of different kinds alternate with single fields here, each list directly behind its own
// count.
void trircd_write_ajoin(DbFile& f, const TrircdAjoin& a) {
    db_write_field(f, a.nick, 32);
    dbf_write_u16(static_cast<std::uint16_t>(a.channels.size()), f);
    write_strings(f, a.channels);
    write_extra(f, a.extra);
    dbf_write_u32(a.authcode, f);
    dbf_write_u16(a.authstate, f);
    // The count covers absent slots too. One present and one absent entry give the words 2 and 1,
    // the mask, and then the word 0.
    dbf_write_u16(static_cast<std::uint16_t>(a.ignores.size()), f);
    for (const TrircdIgnore& i : a.ignores) {
        dbf_write_u16(i.present, f);
        if (i.present) dbf_write_str(i.mask, f);
    }
    dbf_write_str(a.info, f);
    dbf_write_u32(a.unused, f);
    dbf_write_u16(static_cast<std::uint16_t>(a.tail.size()), f);
    for (std::uint32_t v : a.tail) dbf_write_u32(v, f);
}

// Fixed-width fields and strings are mixed, so the position of a field depends on the lengths of
// the strings before it.
void trircd_write_channel(DbFile& f, const TrircdChannel& c) {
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
    write_suspension(f, c.suspension);
    dbf_write_u16(static_cast<std::uint16_t>(c.levels.size()), f);
    for (std::uint16_t l : c.levels) dbf_write_u16(l, f);
    // Unused slots are counted and keep their place in the list, but consist of the in_use word
    // alone; level and nickname would otherwise be taken for the next slot.
    dbf_write_u16(static_cast<std::uint16_t>(c.access.size()), f);
    for (const TrircdAccess& a : c.access) {
        dbf_write_u16(a.in_use, f);
        if (!a.in_use) continue;
        dbf_write_u16(a.level, f);
        dbf_write_str(a.nick, f);
    }
    dbf_write_u16(static_cast<std::uint16_t>(c.akicks.size()), f);
    for (const TrircdAkick& k : c.akicks) {
        dbf_write_u16(k.in_use, f);
        // An unused autokick likewise ends after its first word, whatever the other members hold.
        if (!k.in_use) continue;
        dbf_write_u16(k.kind, f);
        dbf_write_str(k.target, f);
        dbf_write_str(k.reason, f);
        db_write_field(f, k.setter, 32);
    }
    dbf_write_u32(c.mlock_on, f);
    dbf_write_u32(c.mlock_off, f);
    dbf_write_u32(c.mlock_limit, f);
    dbf_write_str(c.mlock_key, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.memos.size()), f);
    dbf_write_u16(c.memomax, f);
    write_memos(f, c.memos);
    dbf_write_str(c.entry_message, f);
}

void trircd_write_cforbid(DbFile& f, const TrircdCforbid& c) {
    db_write_field(f, c.channel, 64);
    write_extra(f, c.extra);
    // As with the access masks of a nickname, a given count changes the stored number but not how
    // many entries follow.
    dbf_write_u16(c.count.value_or(static_cast<std::uint16_t>(c.times.size())), f);
    for (const TrircdAkickTime& t : c.times) {
        dbf_write_u16(t.in_use, f);
        // An entry in use takes 14 bytes, one word and three 32-bit values; an unused one takes 2.
        if (!t.in_use) continue;
        dbf_write_u32(t.set, f);
        dbf_write_u32(t.lastused, f);
        dbf_write_u32(t.unused, f);
    }
    dbf_write_u16(static_cast<std::uint16_t>(c.tail.size()), f);
    for (const TrircdCforbidWord& w : c.tail) {
        dbf_write_u16(w.present, f);
        if (w.present) dbf_write_u32(w.value, f);
    }
    // Written for every record, even when the tail is empty.
    dbf_write_u8(c.end_mark, f);
}

// Goes through the files in the order of trircd_file_names; the two files with runs are handled in
// blocks of their own, so each handle ends with its file.
void trircd_write(const std::string& dir, const TrircdData& d) {
    {
        DbHandle f = db_create(dir, "nick.db", d.nick_version);
        write_runs(*f, d.nicks, [](const TrircdNick& n) { return n.nick; }, trircd_write_nick);
        db_finish(f);
    }
    write_flat(dir, "ajoin.db", d.ajoin_version, d.ajoins, trircd_write_ajoin);
    {
        DbHandle f = db_create(dir, "chan.db", d.chan_version);
        write_runs(*f, d.channels, [](const TrircdChannel& c) { return c.name; }, trircd_write_channel);
        db_finish(f);
    }
    write_flat(dir, "cforbid.db", d.cforbid_version, d.cforbids, trircd_write_cforbid);
    write_oper(dir, d);
    // The `true` keeps the times in akill.db and exclude.db at any version; the three line files
    // below pass false and let their version decide.
    write_masks(dir, "akill.db", d.akill_version, d.akills, true);
    write_masks(dir, "exclude.db", d.exclude_version, d.excludes, true);
    // Not a mask record: a limit follows the mask, and the setter comes before the reason instead
    // of after it.
    write_counted(dir, "exception.db", d.exception_version, d.exceptions, [](DbFile& f, const TrircdException& e) {
        dbf_write_str(e.mask, f);
        dbf_write_u16(static_cast<std::uint16_t>(e.limit), f);
        db_write_field(f, e.setter, 32);
        dbf_write_str(e.reason, f);
        dbf_write_u32(e.set, f);
        dbf_write_u32(e.expires, f);
    });
    write_counted(dir, "news.db", d.news_version, d.news, [](DbFile& f, const TrircdNews& n) {
        dbf_write_u16(static_cast<std::uint16_t>(n.type), f);
        dbf_write_u32(n.num, f);
        dbf_write_str(n.text, f);
        db_write_field(f, n.author, 32);
        dbf_write_u32(n.time, f);
    });
    write_masks(dir, "sgline.db", d.sgline_version, d.sglines, false);
    write_masks(dir, "sqline.db", d.sqline_version, d.sqlines, false);
    write_masks(dir, "szline.db", d.szline_version, d.szlines, false);
}
