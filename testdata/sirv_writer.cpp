/*
 * Writes a SirvData as the directory of database files its family uses. A record goes out as
 * fixed-size images holding numbers, counts and presence fields, followed by its strings in a set
 * order, so images and string calls must change together. sirv_write creates the files and places
 * nicknames, channels and memo boxes in runs, while most of the operator and ban lists are a count
 * with the records behind it. The three record writers can also be called on their own with an
 * open file, and then the caller has to write the run marks.
 */
#include "testdata/sirv_writer.hpp"

#include "converter/readers/sirv_common.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/raw_record_write.hpp"

namespace {

// Writes a string, its presence field having been set from the same Text.
void write_if(DbFile& f, const Text& s) {
    if (s) dbf_write_str(s, f);
}

// An absent string is written too and not skipped, because the count stored beforehand includes
// it.
void write_all(DbFile& f, const std::vector<Text>& strings) {
    for (const Text& s : strings) dbf_write_str(s, f);
}

// Writes records into the runs, each in the run it asks for or else in the
// run of its name, in the order given.
template <class T, class Name, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, Name name_of, Write write) {
    write_in_runs(
        f, records, SIRV_RUNS, [&](const T& r) { return r.run.value_or(db_run_of(name_of(r), SIRV_RUNS)); }, write);
}

// The Auspice chan.db block: its size and where each field goes.
struct BlockLayout {
    // Apart from size, these are byte offsets into the block; the two list members say where a
    // list's count is stored, not how long the list is.
    std::size_t size, successor, link, flood, dropped, first_list_size, second_list_size;
};
constexpr BlockLayout BLOCK_7 = {48, 0, 4, 8, 12, 20, 28};
// Version 8 moves fields as well as adding them: offset 12 is a presence field in version 7 but
// the count of the first list here, and the dropped string's field goes from 12 to 44.
constexpr BlockLayout BLOCK_8 = {76, 0, 4, 8, 44, 12, 20};
constexpr std::size_t BLOCK_8_DROPPED[] = {28, 32, 36, 40};

void write_access(DbFile& f, const SirvChannel& c, bool extended, bool auspice_8) {
    // An entry takes 8, 12 or 16 bytes. auspice_8 implies extended, so the field at offset 12
    // always falls inside a 16-byte entry.
    std::size_t size = 8 + (extended ? 4 : 0) + (auspice_8 ? 4 : 0);
    for (const SirvAccess& a : c.access) {
        RawImage e(size);
        // The cast keeps the bits of a negative level: -1 is stored as 0xFFFF.
        e.u16(0, static_cast<std::uint16_t>(a.level)).u16(2, a.in_use);
        if (extended) e.present(8, a.extra.has_value());
        // auspice_empty is stored by this field alone; the loop below writes no string for it.
        if (auspice_8) e.present(12, a.auspice_empty);
        dbf_write_raw(e, f);
    }
    // The strings come in a second pass because the file holds the images of all entries first.
    // Each entry has a nickname string, even an absent one, while the extra string depends on its
    // presence field.
    for (const SirvAccess& a : c.access) {
        dbf_write_str(a.nick, f);
        if (extended) write_if(f, a.extra);
    }
}

// Laid out like the access list, all images before any strings. Only the reason has a presence
// field set here; the name is written for each entry, null or not.
void write_akicks(DbFile& f, const SirvChannel& c) {
    for (const SirvAkick& k : c.akicks) {
        RawImage e(12);
        e.u16(0, k.is_nick ? 1 : 0).present(8, k.reason.has_value());
        dbf_write_raw(e, f);
    }
    for (const SirvAkick& k : c.akicks) {
        dbf_write_str(k.name, f);
        write_if(f, k.reason);
    }
}

// A file that holds a count and then its records.
template <class T, class Write>
void write_counted(const std::string& dir, const char* name, std::uint32_t version, const std::vector<T>& records,
                   Write write) {
    DbHandle f = db_create(dir, name, version);
    // The count has 16 bits, so a list may hold at most 65535 records. The callback must write
    // exactly the records counted here.
    dbf_write_u16(static_cast<std::uint16_t>(records.size()), *f);
    write(*f);
    db_finish(f);
}

void write_string_list(const std::string& dir, const char* name, std::uint32_t version,
                       const std::vector<Text>& strings) {
    write_counted(dir, name, version, strings, [&](DbFile& f) { write_all(f, strings); });
}

// These records consist of strings only, so each line's three strings stay together, with no
// separate pass for images.
void write_lines(const std::string& dir, const char* name, std::uint32_t version,
                 const std::vector<BoliviaLine>& lines) {
    write_counted(dir, name, version, lines, [&](DbFile& f) {
        for (const BoliviaLine& l : lines) {
            dbf_write_str(l.mask, f);
            dbf_write_str(l.reason, f);
            dbf_write_str(l.who, f);
        }
    });
}

void write_akill_file(const std::string& dir, const SirvData& d) {
    write_counted(dir, "akill.db", d.akill_version, d.akills, [&](DbFile& f) {
        for (const SirvAkill& a : d.akills) {
            // The setter's name fills bytes 8 to 39 and the two times follow at 40 and 44. Mask
            // and reason get no presence field and are written for each record in the second loop.
            RawImage r(64);
            r.text(8, 32, a.who).u32(40, a.set).u32(44, a.expires);
            dbf_write_raw(r, f);
        }
        for (const SirvAkill& a : d.akills) {
            dbf_write_str(a.mask, f);
            dbf_write_str(a.reason, f);
        }
    });
}

void write_trigger_file(const std::string& dir, const SirvData& d) {
    write_counted(dir, "trigger.db", d.trigger_version, d.triggers, [&](DbFile& f) {
        for (const SirvTrigger& t : d.triggers) {
            RawImage r(56);
            // The limit is stored in full 32 bits, so the sample's 40000 survives.
            r.u32(4, static_cast<std::uint32_t>(t.limit)).text(8, 32, t.who);
            dbf_write_raw(r, f);
        }
        for (const SirvTrigger& t : d.triggers) dbf_write_str(t.mask, f);
    });
}

void write_admin_file(const std::string& dir, const SirvData& d) {
    DbHandle f = db_create(dir, "admin.db", d.admin_version);
    // admin.db records have no name field of their own: spread them by index.
    for (int run = 0; run < SIRV_RUNS; ++run) {
        // Record i lands in run i % SIRV_RUNS. The order in the file therefore matches the list
        // only while there are no more records than runs.
        for (std::size_t i = static_cast<std::size_t>(run); i < d.admins.size(); i += SIRV_RUNS) {
            const AuspiceAdmin& a = d.admins[i];
            db_write_run_mark(*f, true);
            RawImage r(44);
            r.present(8, a.nick.has_value());
            // The three dropped strings have their fields at 12, 16 and 20. Unlike in akill.db,
            // each record's strings follow its own image directly.
            for (std::size_t k = 0; k < 3; ++k) r.present(12 + 4 * k, a.dropped[k].has_value());
            r.u32(28, static_cast<std::uint32_t>(a.counted.size())).u32(32, a.flags);
            dbf_write_raw(r, *f);
            write_if(*f, a.nick);
            for (const Text& s : a.dropped) write_if(*f, s);
            write_all(*f, a.counted);
        }
        db_write_run_mark(*f, false);
    }
    db_finish(f);
}

}  // namespace

// Sets the family's usual versions and leaves the lists to the caller. Auspice mixes two, 6 for
// most of its files but 8 for chan.db. The versions of the operator and line lists are not touched
// here and keep the defaults of SirvData.
SirvData sirv_data(SirvFamily family) {
    SirvData d;
    d.family = family;
    std::uint32_t v = family == SirvFamily::sirv ? 8 : family == SirvFamily::auspice ? 6 : 5;
    d.nick_version = d.memo_version = d.akill_version = d.trigger_version = v;
    d.chan_version = family == SirvFamily::bolivia ? 5 : 8;
    return d;
}

// The names must stay in step with the files sirv_write creates for each family. Bolivia's list
// stands after the switch so that each path returns a value.
std::vector<std::string> sirv_files(SirvFamily family) {
    switch (family) {
        case SirvFamily::sirv:
            return {"nick.db", "chan.db", "memo.db", "os_sa.db", "os_sop.db", "akill.db", "trigger.db"};
        case SirvFamily::auspice: return {"nick.db", "chan.db", "memo.db", "admin.db", "akill.db", "trigger.db"};
        case SirvFamily::bolivia: break;
    }
    return {"nick.db", "chan.db",  "memo.db",  "akill.db",   "trigger.db",
            "gline.db", "qline.db", "zline.db", "jupenick.db"};
}


void sirv_write_nick(DbFile& f, const SirvNick& n, SirvFamily family) {
    bool auspice = family == SirvFamily::auspice;
    RawImage r(132);
    r.text(8, 32, n.nick).text(40, 32, n.pass);
    r.present(72, n.last_usermask.has_value()).present(76, n.last_realname.has_value());
    r.u32(80, n.registered).u32(84, n.last_seen).u32(88, stored_count(n.access.size(), n.access_count));
    r.u32(96, n.flags).u32(104, n.memomax).present(108, n.url.has_value()).present(112, n.email.has_value());
    // The last of these four fields starts at 116 + 12 = 128 and so ends exactly at the image's
    // 132 bytes.
    for (std::size_t i = 0; i < 4; ++i) r.present(116 + 4 * i, n.dropped[i].has_value());
    dbf_write_raw(r, f);
    // A family's own image comes between the common one and the first string: 24 bytes for
    // SirvNET, 56 for Auspice, none for Bolivia.
    if (family == SirvFamily::sirv) {
        RawImage b(24);
        b.present(4, n.sirv_dropped.has_value());
        dbf_write_raw(b, f);
    }
    if (auspice) {
        RawImage b(56);
        for (std::size_t i = 0; i < 5; ++i) b.present(4 + 4 * i, n.auspice_dropped[i].has_value());
        b.present(24, n.last_quit.has_value());
        b.u32(32, static_cast<std::uint32_t>(n.ajoin.size()));
        b.u32(40, static_cast<std::uint32_t>(n.counted.size()));
        b.u32(48, static_cast<std::uint32_t>(n.memos.size()));
        dbf_write_raw(b, f);
    }
    write_if(f, n.url);
    write_if(f, n.email);
    // The order of the strings is not that of the presence fields: the first two Auspice strings
    // precede the common dropped ones and the other three follow them.
    if (auspice) {
        write_if(f, n.auspice_dropped[0]);
        write_if(f, n.auspice_dropped[1]);
    }
    for (const Text& s : n.dropped) write_if(f, s);
    if (family == SirvFamily::sirv) write_if(f, n.sirv_dropped);
    if (auspice) {
        for (std::size_t i = 2; i < 5; ++i) write_if(f, n.auspice_dropped[i]);
        write_if(f, n.last_quit);
        write_if(f, n.last_usermask);
        write_if(f, n.last_realname);
    } else {
        // Outside Auspice both strings are written even when absent, although their presence
        // fields at 72 and 76 are then 0.
        dbf_write_str(n.last_usermask, f);
        dbf_write_str(n.last_realname, f);
    }
    write_all(f, n.access);
    if (auspice) {
        write_all(f, n.ajoin);
        write_all(f, n.counted);
        write_all(f, n.memos);
    }
}

void sirv_write_channel(DbFile& f, const SirvChannel& c, SirvFamily family, std::uint32_t chan_version) {
    bool auspice = family == SirvFamily::auspice;
    bool auspice_8 = auspice && chan_version == 8;
    // Bolivia never has the extra access string, SirvNET has it from version 8 on, and Auspice in
    // both versions.
    bool extended = auspice || (family == SirvFamily::sirv && chan_version >= 8);
    // The fixed part of a channel is written as four images, of which the second and fourth vary.
    // It comes to 428 bytes for Auspice 7, 456 for Auspice 8 and 276 for the other families.
    RawImage h(164);
    h.text(8, 64, c.name).text(72, 32, c.founder).text(104, 32, c.founderpass);
    h.present(136, c.desc.has_value()).u32(140, c.registered).u32(144, c.last_used);
    h.u32(148, stored_count(c.access.size(), c.access_count)).u32(156, stored_count(c.akicks.size(), c.akick_count));
    dbf_write_raw(h, f);
    if (auspice) {
        RawImage m(128);
        m.text(0, 64, c.mlock_on_letters).text(64, 64, c.mlock_off_letters);
        dbf_write_raw(m, f);
    } else {
        RawImage m(4);
        m.u16(0, c.mlock_on).u16(2, c.mlock_off);
        dbf_write_raw(m, f);
    }
    RawImage s(88);
    s.u32(0, c.mlock_limit).present(4, c.mlock_key.has_value()).present(8, c.last_topic.has_value());
    s.text(12, 32, c.last_topic_setter).u32(44, c.last_topic_time).u32(48, c.flags);
    s.present(56, c.url.has_value());
    for (std::size_t i = 0; i < 5; ++i) s.present(64 + 4 * i, c.dropped[i].has_value());
    dbf_write_raw(s, f);
    const BlockLayout& bl = auspice_8 ? BLOCK_8 : BLOCK_7;
    if (auspice) {
        RawImage b(bl.size);
        // A null successor counts as present, so this condition has to match the choice made when
        // the string is written below.
        b.present(bl.successor, c.successor.has_value() || c.successor_null);
        b.present(bl.link, c.mlock_link.has_value()).present(bl.flood, c.mlock_flood.has_value());
        b.present(bl.dropped, c.block_dropped.has_value());
        b.u32(bl.first_list_size, static_cast<std::uint32_t>(c.list_a.size()));
        b.u32(bl.second_list_size, static_cast<std::uint32_t>(c.list_b.size()));
        if (auspice_8) {
            for (std::size_t i = 0; i < 4; ++i) b.present(BLOCK_8_DROPPED[i], c.block8_dropped[i].has_value());
        }
        dbf_write_raw(b, f);
    } else {
        // The other families have a block here too, stored as 20 zero bytes; without it the
        // strings would start too early.
        dbf_write_raw(RawImage(20), f);
    }
    // The description is written even when its presence field is 0, whereas the strings after it
    // depend on theirs.
    dbf_write_str(c.desc, f);
    write_if(f, c.url);
    write_if(f, c.mlock_key);
    write_if(f, c.last_topic);
    for (const Text& d : c.dropped) write_if(f, d);
    if (auspice) {
        if (c.successor_null) {
            dbf_write_str(std::nullopt, f);
        } else {
            write_if(f, c.successor);
        }
        write_if(f, c.mlock_link);
        write_if(f, c.mlock_flood);
        write_if(f, c.block_dropped);
        // These strings follow the block's dropped string in the file, although their fields at 28
        // to 40 come before its field at 44.
        if (auspice_8) {
            for (const Text& d : c.block8_dropped) write_if(f, d);
        }
    }
    write_access(f, c, extended, auspice_8);
    write_akicks(f, c);
    // This count stands directly before its values, unlike those of the two Auspice lists below,
    // which are already in the block.
    dbf_write_u16(static_cast<std::uint16_t>(c.words.size()), f);
    for (std::uint16_t w : c.words) dbf_write_u16(w, f);
    if (auspice) {
        write_all(f, c.list_a);
        write_all(f, c.list_b);
    }
}

void sirv_write_memo_box(DbFile& f, const SirvMemoBox& box) {
    RawImage b(64);
    b.text(8, 32, box.nick).u32(40, stored_count(box.memos.size(), box.count));
    dbf_write_raw(b, f);
    // All memo images come before the first text. A memo's text is written in any case, its extra
    // string only when the field at 44 is set.
    for (const SirvMemo& m : box.memos) {
        RawImage r(64);
        r.text(0, 32, m.sender).u32(32, m.number).u32(36, m.time).present(44, m.extra.has_value());
        r.u32(48, m.flags);
        dbf_write_raw(r, f);
    }
    for (const SirvMemo& m : box.memos) {
        dbf_write_str(m.text, f);
        write_if(f, m.extra);
    }
}

void sirv_write(const std::string& dir, const SirvData& d) {
    SirvFamily family = d.family;
    {
        DbHandle f = db_create(dir, "nick.db", d.nick_version);
        write_runs(*f, d.nicks, [](const SirvNick& n) { return Text(n.nick); },
                   [&](const SirvNick& n) { sirv_write_nick(*f, n, family); });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "chan.db", d.chan_version);
        write_runs(*f, d.channels, [](const SirvChannel& c) { return Text(c.name); },
                   [&](const SirvChannel& c) { sirv_write_channel(*f, c, family, d.chan_version); });
        db_finish(f);
    }
    {
        DbHandle f = db_create(dir, "memo.db", d.memo_version);
        write_runs(*f, d.memo_boxes, [](const SirvMemoBox& b) { return Text(b.nick); },
                   [&](const SirvMemoBox& b) { sirv_write_memo_box(*f, b); });
        db_finish(f);
    }
    write_akill_file(dir, d);
    write_trigger_file(dir, d);
    switch (family) {
        case SirvFamily::sirv:
            write_string_list(dir, "os_sa.db", d.os_sa_version, d.os_sa);
            write_string_list(dir, "os_sop.db", d.os_sop_version, d.os_sop);
            break;
        case SirvFamily::auspice: write_admin_file(dir, d); break;
        case SirvFamily::bolivia:
            write_lines(dir, "gline.db", d.lines_version, d.glines);
            write_string_list(dir, "qline.db", d.lines_version, d.qlines);
            write_lines(dir, "zline.db", d.lines_version, d.zlines);
            {
                // Not read by the converter; its presence tells the package apart.
                DbHandle f = db_create(dir, "jupenick.db", d.lines_version);
                // A count of 0 makes this an empty list.
                dbf_write_u16(0, *f);
                db_finish(f);
            }
            break;
    }
}
