/*
 * Serialises a described data directory into its binary files, each written front to back with no
 * seeking. daylight_write drives it: nick.db and chan.db are grouped into runs, then come oper.db
 * and the side files of the variant. Each database file goes from db_create through its records to
 * db_finish, which puts it in place. The variant's layout supplies field widths and optional
 * words, so one pair of record writers serves both packages. Results of single writes are not
 * looked at here; a stream error surfaces in db_finish.
 */
#include "testdata/daylight_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/errors.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/text.hpp"
#include "testdata/db_writer_common.hpp"

namespace {

// Text of 32 bytes or more fills such a field completely, leaving no zero at its end.
constexpr std::size_t NICK_FIELD = 32;

// Kept apart from write_memo_records because nickname and channel records both store memomax
// between the count and the memos. An explicit count wins over the vector: two memos with a count
// of 5 store 5, still followed by two records.
void write_memo_count(DbFile& f, const std::vector<DaylightMemo>& memos, const std::optional<std::uint16_t>& count) {
    dbf_write_u16(stored_count(memos.size(), count), f);
}

void write_memo_records(DbFile& f, const std::vector<DaylightMemo>& memos) {
    for (const DaylightMemo& m : memos) {
        dbf_write_u32(m.number, f);
        dbf_write_u16(m.flags, f);
        dbf_write_u32(m.time, f);
        db_write_field(f, m.sender, NICK_FIELD);
        dbf_write_str(m.text, f);
    }
}

// Writes records into the 256 runs, each in the run it asks for or else in
// the run of its name, in the order given.
template <class T, class Name, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, Name name_of, Write write) {
    // A requested run is clamped, so with 256 runs 300 lands in run 255 and -3 in run 0, and the
    // out-of-range fallback of write_in_runs never applies.
    write_in_runs(
        f, records, DAYLIGHT_RUNS,
        [&](const T& r) { return std::clamp(r.run.value_or(db_run_of(name_of(r), DAYLIGHT_RUNS)), 0, DAYLIGHT_RUNS - 1); },
        write);
}

void write_oper(const std::string& dir, const DaylightData& d) {
    DbHandle f = db_create(dir, "oper.db", d.oper_version);
    // The number of lists is not stored in the file, so all 5 or 2 must be written: three given
    // lists are followed by two empty ones for IRCS 1.2, and lists beyond the fixed number are
    // dropped.
    std::size_t lists = d.variant == DaylightVariant::ircs ? 5 : 2;
    for (std::size_t i = 0; i < lists; ++i) {
        DaylightNickList list = i < d.oper_lists.size() ? d.oper_lists[i] : DaylightNickList{};
        dbf_write_u16(stored_count(list.nicks.size(), list.count), *f);
        for (const Text& n : list.nicks) dbf_write_str(n, *f);
    }
    dbf_write_u32(d.maxusercnt, *f);
    if (d.variant == DaylightVariant::daylight) dbf_write_u32(d.maxusertime, *f);
    db_finish(f);
}

// Writes a file of one counted list of records.
template <class T, class Write>
void write_list(const std::string& dir, const char* name, std::uint32_t version, const std::vector<T>& records,
                const std::optional<std::uint16_t>& count, Write write) {
    DbHandle f = db_create(dir, name, version);
    dbf_write_u16(stored_count(records.size(), count), *f);
    for (const T& r : records) write(*f, r);
    db_finish(f);
}

// The package's connection settings: only their presence matters to the
// converter.
void write_services_conn(const std::string& dir) {
    std::string path = source_path(dir, "services.conn");
    std::FILE* conf = std::fopen(path.c_str(), "w");
    bool ok = conf && std::fputs("# uplink of the services: server name, password, port\n", conf) >= 0;
    // fclose flushes the buffer, so a failed write may show up only here. It also runs after a
    // failed fputs, so the stream is closed either way.
    if (conf && std::fclose(conf) != 0) ok = false;
    if (!ok) throw FatalError(fmt::format("Can't create {}: {}\n", path, std::strerror(errno)));
}

void write_daylight_side_files(const std::string& dir, const DaylightData& d) {
    write_list(dir, "akill.db", d.akill_version, d.akills, d.akill_count, [](DbFile& f, const DaylightAkill& a) {
        dbf_write_str(a.mask, f);
        dbf_write_str(a.reason, f);
        db_write_field(f, a.who, NICK_FIELD);
        dbf_write_u32(a.time, f);
        dbf_write_u32(a.expires, f);
    });
    // The setter comes before the reason here, the reverse of the autokill record.
    write_list(dir, "exception.db", d.exception_version, d.exceptions, d.exception_count,
               [](DbFile& f, const DaylightException& e) {
                   dbf_write_str(e.mask, f);
                   dbf_write_u16(e.limit, f);
                   db_write_field(f, e.who, NICK_FIELD);
                   dbf_write_str(e.reason, f);
                   dbf_write_u32(e.time, f);
                   dbf_write_u32(e.expires, f);
               });
    write_list(dir, "news.db", d.news_version, d.news, d.news_count, [](DbFile& f, const DaylightNews& n) {
        dbf_write_u16(n.type, f);
        dbf_write_u32(n.num, f);
        dbf_write_str(n.text, f);
        db_write_field(f, n.who, NICK_FIELD);
        dbf_write_u32(n.time, f);
    });
    if (d.services_conn) write_services_conn(dir);
}

void write_ircs_side_files(const std::string& dir, const DaylightData& d) {
    write_list(dir, "gline.db", d.gline_version, d.glines, d.gline_count, [](DbFile& f, const IrcsGline& g) {
        dbf_write_str(g.user, f);
        dbf_write_str(g.host, f);
        dbf_write_str(g.reason, f);
        db_write_field(f, g.who, NICK_FIELD);
        dbf_write_u32(g.time, f);
        dbf_write_u32(g.expires, f);
    });
}

}  // namespace

void daylight_write_nick(DbFile& f, const DaylightNick& n, DaylightVariant variant) {
    const DaylightLayout& layout = daylight_layout(variant);
    db_write_field(f, n.nick, NICK_FIELD);
    db_write_field(f, n.pass, layout.nick_pass);
    dbf_write_str(n.url, f);
    dbf_write_str(n.email, f);
    dbf_write_str(n.last_usermask, f);
    dbf_write_str(n.last_realname, f);
    dbf_write_str(n.last_quit, f);
    dbf_write_u32(n.registered, f);
    dbf_write_u32(n.last_seen, f);
    dbf_write_u16(n.status, f);
    dbf_write_str(n.link, f);
    // Main and linked records both have this zero word. A linked one gets a second and ends there,
    // so any flags, access masks or memos set in its description are ignored.
    dbf_write_u16(0, f);
    if (n.link) {
        dbf_write_u16(0, f);
        return;
    }
    dbf_write_u32(n.flags, f);
    dbf_write_u16(stored_count(n.access.size(), n.access_count), f);
    for (const Text& a : n.access) dbf_write_str(a, f);
    write_memo_count(f, n.memos, n.memo_count);
    // The signed limit keeps its bit pattern: 20 is stored as 00 14 and -1 as FF FF.
    dbf_write_u16(static_cast<std::uint16_t>(n.memomax), f);
    write_memo_records(f, n.memos);
    dbf_write_u16(n.channelcount, f);
    dbf_write_u16(n.channelmax, f);
    dbf_write_u16(n.language, f);
}

void daylight_write_channel(DbFile& f, const DaylightChannel& c, DaylightVariant variant) {
    const DaylightLayout& layout = daylight_layout(variant);
    db_write_field(f, c.name, layout.chan_name);
    dbf_write_str(c.founder, f);
    // Left out altogether for a layout without it: even an absent string would take two bytes and
    // shift every later field.
    if (layout.has_successor) dbf_write_str(c.successor, f);
    db_write_field(f, c.founderpass, layout.chan_pass);
    dbf_write_str(c.desc, f);
    dbf_write_str(c.url, f);
    dbf_write_str(c.email, f);
    if (layout.unused_word_after_email) dbf_write_u16(0, f);
    dbf_write_u32(c.registered, f);
    dbf_write_u32(c.last_used, f);
    dbf_write_str(c.last_topic, f);
    db_write_field(f, c.last_topic_setter, NICK_FIELD);
    dbf_write_u32(c.last_topic_time, f);
    dbf_write_u32(c.flags, f);
    dbf_write_u16(static_cast<std::uint16_t>(c.levels.size()), f);
    for (std::uint16_t l : c.levels) dbf_write_u16(l, f);
    dbf_write_u16(stored_count(c.access.size(), c.access_count), f);
    for (const DaylightAccess& a : c.access) {
        dbf_write_u16(a.in_use, f);
        // A free slot is just its zero in_use word, yet it still counts: two used entries and a
        // free one store a count of 3. The autokick list below works the same way.
        if (!a.in_use) continue;
        dbf_write_u16(static_cast<std::uint16_t>(a.level), f);
        if (layout.unused_word_after_level) dbf_write_u16(0, f);
        dbf_write_str(a.nick, f);
    }
    dbf_write_u16(stored_count(c.akicks.size(), c.akick_count), f);
    for (const DaylightAkick& k : c.akicks) {
        dbf_write_u16(k.in_use, f);
        if (!k.in_use) continue;
        dbf_write_u16(k.kind, f);
        dbf_write_str(k.target, f);
        dbf_write_str(k.reason, f);
    }
    // The locked-on word comes first, then the locked-off word. Short words keep the low half
    // only, so 0x00018004 is stored as 0x8004.
    for (std::uint32_t modes : {c.mlock_on, c.mlock_off}) {
        if (layout.short_mode_words) {
            dbf_write_u16(static_cast<std::uint16_t>(modes), f);
        } else {
            dbf_write_u32(modes, f);
        }
    }
    dbf_write_u32(c.mlock_limit, f);
    dbf_write_str(c.mlock_key, f);
    write_memo_count(f, c.memos, c.memo_count);
    dbf_write_u16(c.memomax, f);
    write_memo_records(f, c.memos);
    dbf_write_str(c.entry_message, f);
}

// Files are finished one at a time, so a FatalError midway leaves those already finished in place.
void daylight_write(const std::string& dir, const DaylightData& d) {
    {
        DbHandle f = db_create(dir, "nick.db", d.nick_version);
        write_runs(*f, d.nicks, [](const DaylightNick& n) { return Text(n.nick); },
                   [&](const DaylightNick& n) { daylight_write_nick(*f, n, d.variant); });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", d.chan_version);
        write_runs(*f, d.channels, [](const DaylightChannel& c) { return Text(c.name); },
                   [&](const DaylightChannel& c) { daylight_write_channel(*f, c, d.variant); });
        db_finish(f);
    }
    write_oper(dir, d);
    if (d.variant == DaylightVariant::daylight) {
        write_daylight_side_files(dir, d);
    } else {
        write_ircs_side_files(dir, d);
    }
}
