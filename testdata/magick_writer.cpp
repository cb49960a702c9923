/*
 * Turns a MagickData description into the seven files of one data directory. magick_write creates
 * them one after another: nicknames, channels and memo boxes are spread over hashed runs by
 * write_runs, while the four list files hold a 16-bit count and then their records. A record is
 * composed at fixed offsets in a RawImage, where nonzero words stand for the strings and lists it
 * has, and its variable parts follow the image in a fixed order. The presence word and the data
 * behind it are written by separate statements, so a change to one has to look at the other.
 */
#include "testdata/magick_writer.hpp"

#include <cctype>

#include "testdata/db_writer_common.hpp"
#include "testdata/raw_record_write.hpp"

namespace {

constexpr int RUNS = 223;
constexpr std::size_t NAME = 32;

// The writing program stores its own memory addresses in pointer fields; the
// reader only asks whether they are zero. Fields that the reader ignores get
// such addresses too, so that the files look like the real ones.
constexpr std::uint32_t NEXT_ADDRESS = 0x0805B3A0;
constexpr std::uint32_t PREV_ADDRESS = 0x0805B1C8;
constexpr std::uint32_t STRING_ADDRESS = 0x0806C010;

void pointer(RawImage& image, std::size_t offset, bool set) {
    image.u32(offset, set ? STRING_ADDRESS : 0);
}

// The list links at the head of nickname, channel and memo-box records.
void links(RawImage& image) {
    image.u32(0, NEXT_ADDRESS).u32(4, PREV_ADDRESS);
}

// An override changes the version word alone; the record shapes still follow d.layout. With layout
// 5 and an entry of 9 for nick.db, the file is marked 9 but holds Magick records.
std::uint32_t version_of(const MagickData& d, const std::string& file) {
    auto it = d.version_of.find(file);
    return it != d.version_of.end() ? it->second : d.layout;
}

DbHandle create(const std::string& dir, const MagickData& d, const char* file) {
    return db_create(dir, file, version_of(d, file));
}

// Writes the records in the 223 runs, each in the run it asks for or else in
// the run of its name, keeping their order within a run.
template <class T, class Key, class Write>
void write_runs(DbFile& f, const std::vector<T>& records, Key key, Write write) {
    // The double remainder brings a requested run into 0 to 222, negative ones too: 225 becomes 2,
    // and -1 stays -1 after the first step, then becomes 222.
    write_in_runs(
        f, records, RUNS, [&](const T& r) { return r.run ? ((*r.run % RUNS) + RUNS) % RUNS : magick_run_of(key(r)); },
        write);
}

void write_sops(const std::string& dir, const MagickData& d) {
    DbHandle f = create(dir, d, "sop.db");
    // An explicit count replaces just this word; the names in the list are still written in full,
    // so count and contents can disagree.
    dbf_write_u16(d.sop_count ? *d.sop_count : static_cast<std::uint16_t>(d.sops.size()), *f);
    for (const std::string& nick : d.sops) dbf_write_raw(RawImage(NAME).text(0, NAME, nick), *f);
    db_finish(f);
}

void write_akills(const std::string& dir, const MagickData& d) {
    DbHandle f = create(dir, d, "akill.db");
    dbf_write_u16(static_cast<std::uint16_t>(d.akills.size()), *f);
    for (const MagickAkill& a : d.akills) {
        // The fixed part ends with the time at 40, behind the 32-byte name at 8, which makes 44
        // bytes.
        RawImage image(44);
        pointer(image, 0, a.mask.has_value());
        pointer(image, 4, a.reason.has_value());
        image.text(8, NAME, a.who).u32(40, a.time);
        dbf_write_raw(image, *f);
    }
    // The strings need a second pass: they lie behind the last fixed record, mask and reason in
    // turn, in the order of the records.
    for (const MagickAkill& a : d.akills) {
        dbf_write_str(a.mask, *f);
        dbf_write_str(a.reason, *f);
    }
    db_finish(f);
}

void write_clones(const std::string& dir, const MagickData& d) {
    DbHandle f = create(dir, d, "clone.db");
    dbf_write_u16(static_cast<std::uint16_t>(d.clones.size()), *f);
    for (const MagickClone& c : d.clones) {
        RawImage image(48);
        pointer(image, 0, c.mask.has_value());
        image.u32(4, c.limit);
        pointer(image, 8, c.reason.has_value());
        image.text(12, NAME, c.who).u32(44, c.time);
        dbf_write_raw(image, *f);
    }
    for (const MagickClone& c : d.clones) {
        dbf_write_str(c.mask, *f);
        dbf_write_str(c.reason, *f);
    }
    db_finish(f);
}

void write_messages(const std::string& dir, const MagickData& d) {
    DbHandle f = create(dir, d, "message.db");
    dbf_write_u16(static_cast<std::uint16_t>(d.messages.size()), *f);
    for (const MagickMessage& m : d.messages) {
        RawImage image(44);
        pointer(image, 0, m.text.has_value());
        // The author starts at 6 or at 8 depending on the layout, but the time sits at 40 in both.
        // The narrow type keeps the low 16 bits, so 65537 would be stored as 1.
        if (d.layout == MAGICK_LAYOUT) {
            // A 16-bit type, the author right behind it, two bytes of padding.
            image.u16(4, static_cast<std::uint16_t>(m.type)).text(6, NAME, m.author);
        } else {
            image.u32(4, m.type).text(8, NAME, m.author);
        }
        image.u32(40, m.time);
        dbf_write_raw(image, *f);
    }
    for (const MagickMessage& m : d.messages) dbf_write_str(m.text, *f);
    db_finish(f);
}

}  // namespace

// Multiplies by 33 and adds the lower-case byte, wrapping at 32 bits, so names that differ in
// ASCII case share a run. For "ab": 97 * 33 + 98 = 3299, and 3299 % 223 = 177. An empty name gives
// run 0.
int magick_run_of(std::string_view name) {
    std::uint32_t h = 0;
    for (char c : name)
        h = h * 33 + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    return static_cast<int>(h % RUNS);
}

void magick_write_nick(DbFile& f, const MagickNick& n, std::uint32_t layout) {
    RawImage image(132);
    links(image);
    image.text(8, NAME, n.nick).text(40, NAME, n.pass);
    pointer(image, 72, n.email.has_value());
    pointer(image, 76, n.url.has_value());
    pointer(image, 80, n.last_usermask.has_value());
    pointer(image, 84, n.last_realname.has_value());
    image.u32(88, n.registered).u32(92, n.last_seen);
    image.u32(96, stored_count(n.access.size(), n.access_count));
    // Follows the vector, not the explicit count: an access_count of 5 with an empty list stores 5
    // beside a zero word.
    pointer(image, 100, !n.access.empty());
    image.u32(104, stored_count(n.ignore.size(), n.ignore_count));
    pointer(image, 108, !n.ignore.empty());
    image.u32(112, n.flags);
    dbf_write_raw(image, f);
    // Eight more bytes lie between the image and the strings here, so the strings of a Wrecked
    // record start at byte 140 instead of 132.
    if (layout == WRECKED_LAYOUT) dbf_write_raw(RawImage(8), f);
    // E-mail and web address take no room when absent, while the two last-seen strings go through
    // dbf_write_str in either case.
    if (n.email) dbf_write_str(n.email, f);
    if (n.url) dbf_write_str(n.url, f);
    dbf_write_str(n.last_usermask, f);
    dbf_write_str(n.last_realname, f);
    for (const Text& a : n.access) dbf_write_str(a, f);
    for (const Text& i : n.ignore) dbf_write_str(i, f);
}

void magick_write_channel(DbFile& f, const MagickChannel& c, std::uint32_t layout) {
    RawImage image(364);
    links(image);
    image.text(8, 64, c.name).text(72, NAME, c.founder).text(104, NAME, c.founderpass);
    pointer(image, 136, c.desc.has_value());
    pointer(image, 140, c.url.has_value());
    image.u32(144, c.registered).u32(148, c.last_used);
    image.u32(152, stored_count(c.access.size(), c.access_count));
    pointer(image, 156, !c.access.empty());
    image.u32(160, stored_count(c.akicks.size(), c.akick_count));
    pointer(image, 164, !c.akicks.empty());
    image.text(168, 64, c.mlock_on).text(232, 64, c.mlock_off).u32(296, c.mlock_limit);
    pointer(image, 300, c.mlock_key.has_value());
    pointer(image, 304, c.last_topic.has_value());
    image.text(308, NAME, c.last_topic_setter).u32(340, c.last_topic_time).u32(344, c.flags);
    // Set from the description in both layouts, so a Wrecked channel without levels has zero here
    // although a list follows.
    pointer(image, 348, c.levels.has_value());
    dbf_write_raw(image, f);

    dbf_write_str(c.desc, f);
    if (c.url) dbf_write_str(c.url, f);
    if (c.mlock_key) dbf_write_str(c.mlock_key, f);
    if (c.last_topic) dbf_write_str(c.last_topic, f);
    // Fixed entries first, then the nicknames of the whole list, including those of entries not in
    // use. A level of -1 is stored as 65535.
    for (const MagickAccess& a : c.access) {
        RawImage rec(8);
        rec.u16(0, static_cast<std::uint16_t>(a.level)).u16(2, a.in_use);
        pointer(rec, 4, a.nick.has_value());
        dbf_write_raw(rec, f);
    }
    for (const MagickAccess& a : c.access) dbf_write_str(a.nick, f);
    for (const MagickAkick& k : c.akicks) {
        RawImage rec(12);
        rec.u16(0, k.is_nick ? 1 : 0);
        pointer(rec, 4, k.name.has_value());
        pointer(rec, 8, k.reason.has_value());
        dbf_write_raw(rec, f);
    }
    // Unlike the access list, two strings alternate here, and a missing reason is left out; the
    // word at 8 of the fixed entry tells which autokicks have one.
    for (const MagickAkick& k : c.akicks) {
        dbf_write_str(k.name, f);
        if (k.reason) dbf_write_str(k.reason, f);
    }
    // Without levels, a Wrecked channel ends in a single zero count and a Magick channel ends
    // before it.
    if (layout == WRECKED_LAYOUT || c.levels) {
        // Named so that the reference below has an object to bind to that lives through the loop.
        const std::vector<std::uint16_t> none;
        const std::vector<std::uint16_t>& levels = c.levels ? *c.levels : none;
        dbf_write_u16(static_cast<std::uint16_t>(levels.size()), f);
        for (std::uint16_t l : levels) dbf_write_u16(l, f);
    }
}

void magick_write_memo_box(DbFile& f, const MagickMemoBox& b, std::uint32_t layout) {
    RawImage box(64);
    links(box);
    box.text(8, NAME, b.nick).u32(40, stored_count(b.memos.size(), b.count));
    pointer(box, 44, !b.memos.empty());
    dbf_write_raw(box, f);
    for (const MagickMemo& m : b.memos) {
        // The fields set below end at byte 48 in both layouts; the record length alone differs, by
        // four bytes.
        RawImage rec(layout == WRECKED_LAYOUT ? 64 : 60);
        rec.text(0, NAME, m.sender).u32(32, m.number).u32(36, m.time);
        pointer(rec, 40, m.text.has_value());
        rec.u32(44, m.flags);
        dbf_write_raw(rec, f);
    }
    for (const MagickMemo& m : b.memos) dbf_write_str(m.text, f);
}

// The blocks end the life of one file handle before the next file is created. Memo boxes are keyed
// by nickname, so without explicit runs a box lands in the same run number as the nickname's own
// record.
void magick_write(const std::string& dir, const MagickData& d) {
    {
        DbHandle f = create(dir, d, "nick.db");
        write_runs(
            *f, d.nicks, [](const MagickNick& n) { return n.nick; },
            [&](const MagickNick& n) { magick_write_nick(*f, n, d.layout); });
        db_finish(f);
    }
    {
        DbHandle f = create(dir, d, "chan.db");
        write_runs(
            *f, d.channels, [](const MagickChannel& c) { return c.name; },
            [&](const MagickChannel& c) { magick_write_channel(*f, c, d.layout); });
        db_finish(f);
    }
    {
        DbHandle f = create(dir, d, "memo.db");
        write_runs(
            *f, d.memos, [](const MagickMemoBox& b) { return b.nick; },
            [&](const MagickMemoBox& b) { magick_write_memo_box(*f, b, d.layout); });
        db_finish(f);
    }
    write_sops(dir, d);
    write_akills(dir, d);
    write_clones(dir, d);
    write_messages(dir, d);
}
