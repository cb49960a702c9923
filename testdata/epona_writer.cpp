#include "testdata/epona_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "converter/errors.hpp"
#include "converter/text.hpp"

namespace {

constexpr int NICK_RUNS = 1024;
constexpr int CHAN_RUNS = 256;
constexpr int BOT_RUNS = 256;
constexpr std::uint32_t BOT_VERSION = 10;

// A NUL-padded field of `length` bytes; longer text is cut.
void write_field(DbFile& f, std::string_view text, std::size_t length) {
    char buffer[64] = {};
    std::memcpy(buffer, text.data(), std::min(std::min(text.size(), length), sizeof buffer));
    dbf_write_block(buffer, length, f);
}

// Writes memo records (their count is written by the caller).
void write_memos(DbFile& f, const std::vector<EponaMemo>& memos) {
    for (const EponaMemo& m : memos) {
        dbf_write_u32(m.number, f);
        dbf_write_u16(m.flags, f);
        dbf_write_u32(m.time, f);
        write_field(f, m.sender, 32);
        dbf_write_str(m.text, f);
    }
}

// The count to store: the given one, or the number of records.
std::uint16_t count_of(std::size_t size, const std::optional<std::uint16_t>& stored) {
    return stored ? *stored : static_cast<std::uint16_t>(size);
}

// Writes records into `runs` runs, each record in the run it asks for or
// else in the run of its name, in the order given.
template <class T, class Run, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, int runs, Run run_of, Write write) {
    std::vector<std::vector<const T*>> by_run(static_cast<std::size_t>(runs));
    for (const T& r : records) {
        int run = run_of(r);
        if (run < 0 || run >= runs) run = 0;
        by_run[static_cast<std::size_t>(run)].push_back(&r);
    }
    for (const auto& run : by_run) {
        for (const T* r : run) {
            epona_write_run_mark(f, true);
            write(*r);
        }
        epona_write_run_mark(f, false);
    }
}

// Writes an SGLINE, SQLINE or SZLINE list with its count.
void write_lines(DbFile& f, const std::vector<EponaLine>& lines) {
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
    DbHandle f = epona_create(dir, "oper.db", d.oper_version);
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
    if (d.oper_version >= 13) write_lines(*f, d.sqlines);
    write_lines(*f, d.szlines);
    if (d.oper_version >= 13 && d.host_cache) {
        write_runs(*f, d.host_cache_entries, NICK_RUNS, [](const EponaHostCache& h) { return epona_run_of(h.host, NICK_RUNS); },
                   [&](const EponaHostCache& h) {
                       dbf_write_str(h.host, *f);
                       dbf_write_u16(h.status, *f);
                       dbf_write_u32(h.used, *f);
                   });
    }
    epona_finish(f);
}

// Writes exception.db.
void write_exceptions(const std::string& dir, const EponaData& d) {
    DbHandle f = epona_create(dir, "exception.db", d.exception_version);
    dbf_write_u16(count_of(d.exceptions.size(), d.exception_count), *f);
    for (const EponaException& e : d.exceptions) {
        dbf_write_str(e.mask, *f);
        dbf_write_u16(static_cast<std::uint16_t>(e.limit), *f);
        write_field(*f, e.who, 32);
        dbf_write_str(e.reason, *f);
        dbf_write_u32(e.set, *f);
        dbf_write_u32(e.expires, *f);
    }
    epona_finish(f);
}

// Writes news.db.
void write_news(const std::string& dir, const EponaData& d) {
    DbHandle f = epona_create(dir, "news.db", d.news_version);
    dbf_write_u16(count_of(d.news.size(), d.news_count), *f);
    for (const EponaNews& n : d.news) {
        dbf_write_u16(static_cast<std::uint16_t>(n.type), *f);
        dbf_write_u32(n.num, *f);
        dbf_write_str(n.text, *f);
        write_field(*f, n.who, 32);
        dbf_write_u32(n.time, *f);
    }
    epona_finish(f);
}

}  // namespace

int epona_run_of(const Text& name, int runs) {
    std::uint32_t h = 0;
    if (name) {
        for (char c : *name) h = h * 31 + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return static_cast<int>(h % static_cast<std::uint32_t>(runs));
}

DbHandle epona_create(const std::string& dir, const char* name, std::uint32_t version) {
    std::string path = source_path(dir, name);
    DbHandle f = dbf_open(path, "w", version);
    if (!f) throw FatalError(fmt::format("Can't create {}: {}\n", path, std::strerror(errno)));
    return f;
}

void epona_finish(DbHandle& f) {
    std::string path = f->filename;
    if (std::ferror(f->stream)) {
        int saved = errno;
        dbf_abort(f);
        throw FatalError(fmt::format("Write error on {}: {}\n", path, std::strerror(saved)));
    }
    if (dbf_close(f) != 0) {
        int saved = errno;
        dbf_abort(f);
        throw FatalError(fmt::format("Write error on {}: {}\n", path, std::strerror(saved)));
    }
}

void epona_write_run_mark(DbFile& f, bool record) { dbf_write_u8(record ? 1 : 0, f); }

void epona_write_group(DbFile& f, const EponaGroup& g, std::uint32_t nick_version) {
    dbf_write_str(g.display, f);
    if (nick_version >= 14) {
        write_field(f, g.pass.value_or(""), 32);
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
    dbf_write_str(n.display, f);
}

void epona_write_channel(DbFile& f, const EponaChannel& c, std::uint32_t chan_version) {
    write_field(f, c.name, 64);
    dbf_write_str(c.founder, f);
    dbf_write_str(c.successor, f);
    write_field(f, c.founderpass, 32);
    dbf_write_str(c.desc, f);
    dbf_write_str(c.url, f);
    dbf_write_str(c.email, f);
    dbf_write_u32(c.registered, f);
    dbf_write_u32(c.last_used, f);
    dbf_write_str(c.last_topic, f);
    write_field(f, c.last_topic_setter, 32);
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
        if (!a.in_use) continue;
        dbf_write_u16(static_cast<std::uint16_t>(a.level), f);
        dbf_write_str(a.nick, f);
        dbf_write_u32(a.last_seen, f);
    }
    dbf_write_u16(static_cast<std::uint16_t>(c.akicks.size()), f);
    for (const EponaAkick& k : c.akicks) {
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
        DbHandle f = epona_create(dir, "nick.db", d.nick_version);
        write_runs(*f, d.groups, NICK_RUNS, [](const EponaGroup& g) { return g.run.value_or(epona_run_of(g.display, NICK_RUNS)); },
                   [&](const EponaGroup& g) { epona_write_group(*f, g, d.nick_version); });
        write_runs(*f, d.nicks, NICK_RUNS, [](const EponaNick& n) { return n.run.value_or(epona_run_of(n.nick, NICK_RUNS)); },
                   [&](const EponaNick& n) { epona_write_nick(*f, n); });
        epona_finish(f);
    }
    {
        DbHandle f = epona_create(dir, "chan.db", d.chan_version);
        write_runs(*f, d.channels, CHAN_RUNS, [](const EponaChannel& c) { return c.run.value_or(epona_run_of(c.name, CHAN_RUNS)); },
                   [&](const EponaChannel& c) { epona_write_channel(*f, c, d.chan_version); });
        epona_finish(f);
    }
    write_oper(dir, d);
    write_exceptions(dir, d);
    write_news(dir, d);
    {
        // Not read by the converter; its presence tells the package apart.
        DbHandle f = epona_create(dir, "bot.db", BOT_VERSION);
        for (int i = 0; i < BOT_RUNS; ++i) epona_write_run_mark(*f, false);
        epona_finish(f);
    }
}
