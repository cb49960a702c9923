// chan.db: per channel two raw records with the locked modes between them,
// a family-specific block, the strings, and the access and autokick lists.
#include <fmt/format.h>

#include <cstdio>

#include "converter/clock.hpp"
#include "converter/readers/channel_owners.hpp"
#include "converter/readers/mode_letters.hpp"
#include "converter/readers/sirv_common.hpp"
#include "converter/readers/access_nicks.hpp"
#include "converter/store.hpp"

namespace {

constexpr SirvVersions CHAN_VERSIONS = {{5, 7, 5}, {8, 8, 5}};
// From this version on SirvNET stores the extended access entries.
constexpr std::int32_t SIRV_VERSION_EXTENDED = 8;
// Auspice's version 8 has a larger block and marks empty access slots.
constexpr std::int32_t AUSPICE_VERSION_8 = 8;

// Byte offsets within the first record. Text fields abut: the 64-byte name at 8 ends at 72, where
// the 32-byte founder starts, which in turn ends at 104.
constexpr std::size_t CHAN_RECORD = 164;
constexpr std::size_t C_NAME = 8;
constexpr std::size_t C_FOUNDER = 72;
constexpr std::size_t C_FOUNDERPASS = 104;
constexpr std::size_t C_REGISTERED = 140;
constexpr std::size_t C_LAST_USED = 144;
constexpr std::size_t C_ACCESS_COUNT = 148;
constexpr std::size_t C_AKICK_COUNT = 156;

constexpr std::size_t MODE_WORDS = 4;         // SirvNET and Bolivia: on, off
constexpr std::size_t MODE_LETTER_FIELD = 64;  // Auspice: a field each

constexpr std::size_t SETTINGS_RECORD = 88;
constexpr std::size_t S_LIMIT = 0;
constexpr std::size_t S_KEY = 4;
constexpr std::size_t S_TOPIC = 8;
constexpr std::size_t S_TOPIC_SETTER = 12;
constexpr std::size_t S_TOPIC_TIME = 44;
constexpr std::size_t S_FLAGS = 48;
constexpr std::size_t S_URL = 56;
// Presence fields of strings that are not kept. They are listed in file order and must still be
// read, or every later string would be taken for the wrong field.
constexpr std::size_t S_DROPPED[] = {64, 68, 72, 76, 80};

constexpr std::size_t SIRV_TAIL = 20;

// Auspice's block: where each field sits in the layout of each version.
// The two list sizes count the strings of the two lists that end the
// record, read and dropped.
struct AuspiceBlock {
    std::size_t size;
    std::size_t successor, link, flood, dropped, first_list_size, second_list_size;
};
constexpr AuspiceBlock AUSPICE_BLOCK_7 = {48, 0, 4, 8, 12, 20, 28};
// Offset 12 is a presence field in version 7 but a string count here, so using the wrong layout
// would misplace everything after the block.
constexpr AuspiceBlock AUSPICE_BLOCK_8 = {76, 0, 4, 8, 44, 12, 20};
constexpr std::size_t AUSPICE_8_DROPPED[] = {28, 32, 36, 40};

constexpr std::size_t ACCESS_ENTRY = 8;
constexpr std::size_t AKICK_ENTRY = 12;

constexpr std::uint32_t CF_KEPT = 0x0001 | 0x0002 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0200;
// The source's channel flags that are not copied bit for bit, by what they become.
constexpr std::uint32_t CF_PRIVATE = 0x0004;     // CI_PRIVATE; on Bolivia CI_OPNOTICE
constexpr std::uint32_t CF_UNSECURE = 0x01000000;  // without it, CI_SECURE
constexpr std::uint32_t CF_ENFORCE = 0x04000000;  // CI_ENFORCE, SirvNET only
constexpr std::uint32_t CF_SUSPENDED = 0x08000000;  // a suspension, except on Bolivia

constexpr ModeBit SIRV_MODES[] = {
    {0x0001, 'i'}, {0x0002, 'm'}, {0x0004, 'n'}, {0x0008, 'p'}, {0x0010, 's'}, {0x0020, 't'}, {0x0040, 'k'},
    {0x0080, 'l'}, {0x0100, 0},   {0x0200, 'J'}, {0x0400, 'R'}, {0x0800, 'c'}, {0x1000, 'O'},
};
// From 0x0200 on the letters part ways: that bit is J for SirvNET but R for Bolivia, so the family
// must pick the table.
constexpr ModeBit BOLIVIA_MODES[] = {
    {0x0001, 'i'}, {0x0002, 'm'}, {0x0004, 'n'}, {0x0008, 'p'}, {0x0010, 's'}, {0x0020, 't'},
    {0x0040, 'k'}, {0x0080, 'l'}, {0x0100, 0},   {0x0200, 'R'}, {0x0400, 'c'}, {0x0800, 'M'},
};

// The layout details of one file.
struct Layout {
    SirvFamily family;
    bool extended_access;  // each access entry carries an extra-string field
    bool auspice_8;
};

// An Auspice mode field: its letters without carriage returns, at most 63.
std::string mode_field(const RawRecord& r, std::size_t offset) {
    std::string letters;
    for (char c : r.text(offset, MODE_LETTER_FIELD)) {
        if (c != '\r') letters += c;
    }
    // A field with no NUL can yield 64 letters; the cut comes after carriage returns are gone, so
    // those do not use up the limit.
    if (letters.size() > MODE_LETTER_FIELD - 1) letters.resize(MODE_LETTER_FIELD - 1);
    return letters;
}

// The family decides how many bytes are consumed, 128 for Auspice and 4 for the others, and
// thereby where the settings record begins.
void read_modes(DbFile& f, SirvFamily family, ChannelInfo& ci) {
    if (family == SirvFamily::auspice) {
        RawRecord r = sirv_get_raw(f, 2 * MODE_LETTER_FIELD);
        ci.mlock_on = mode_field(r, 0);
        ci.mlock_off = mode_field(r, MODE_LETTER_FIELD);
        return;
    }
    RawRecord r = sirv_get_raw(f, MODE_WORDS);
    if (family == SirvFamily::bolivia) {
        ci.mlock_on = mode_letters(r.u16(0), BOLIVIA_MODES);
        ci.mlock_off = mode_letters(r.u16(2), BOLIVIA_MODES);
    } else {
        ci.mlock_on = mode_letters(r.u16(0), SIRV_MODES);
        ci.mlock_off = mode_letters(r.u16(2), SIRV_MODES);
    }
}

void apply_flags(std::uint32_t flags, SirvFamily family, ChannelInfo& ci) {
    ci.flags = static_cast<std::int32_t>(flags & CF_KEPT);
    if (flags & CF_PRIVATE) ci.flags |= family == SirvFamily::bolivia ? CI_OPNOTICE : CI_PRIVATE;
    if (!(flags & CF_UNSECURE)) ci.flags |= CI_SECURE;
    if (family == SirvFamily::sirv && (flags & CF_ENFORCE)) ci.flags |= CI_ENFORCE;
    if ((flags & CF_SUSPENDED) && family != SirvFamily::bolivia) {
        ci.suspendinfo = suspendinfo_create("<unknown>",
                                            family == SirvFamily::sirv
                                                ? "Unknown (imported from SirvNET IRC Services)"
                                                : "Unknown (imported from Auspice Services)",
                                            0);
    }
}

// Reads the access entries and then their names.
void read_access(DbFile& f, std::uint32_t count, const Layout& layout, ChannelInfo& ci) {
    std::size_t entry = ACCESS_ENTRY + (layout.extended_access ? 4 : 0) + (layout.auspice_8 ? 4 : 0);
    std::size_t reserved = sirv_room_for(f, count, entry + SIRV_MIN_STRING);
    struct Entry {
        bool in_use;
        bool extra;
    };
    std::vector<Entry> entries;
    entries.reserve(reserved);
    ci.access.reserve(reserved);
    for (std::uint32_t i = 0; i < count; ++i) {
        RawRecord r = sirv_get_raw(f, entry);
        bool in_use = r.u16(2) != 0;
        bool extra = layout.extended_access && r.present(ACCESS_ENTRY);
        if (layout.auspice_8 && r.present(ACCESS_ENTRY + 4)) in_use = false;
        ChanAccess ca;
        ca.level = level_convert(r.s16(0));
        ci.access.push_back(ca);
        entries.push_back({in_use, extra});
    }
    AccessNicks nicks;
    for (std::uint32_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(f);
        if (entries[i].extra) dbf_get_str(f);
        if (entries[i].in_use && nick) nicks.add(i, std::move(*nick));
    }
    nicks.resolve(ci.access);
}

// Reads the autokick entries and then their names and reasons.
void read_akicks(DbFile& f, std::uint32_t count, ChannelInfo& ci) {
    std::size_t reserved = sirv_room_for(f, count, AKICK_ENTRY + SIRV_MIN_STRING);
    struct Entry {
        bool is_nick;
        bool reason;
    };
    std::vector<Entry> entries;
    entries.reserve(reserved);
    for (std::uint32_t i = 0; i < count; ++i) {
        RawRecord r = sirv_get_raw(f, AKICK_ENTRY);
        entries.push_back({r.u16(0) != 0, r.present(8)});
    }
    ci.akick.reserve(reserved);
    // Taken once, so all autokicks of a channel carry the same time.
    Time stamp = now();
    for (const Entry& e : entries) {
        AutoKick ak;
        ak.who = "<unknown>";
        ak.set = stamp;
        ak.mask = dbf_get_str(f);
        Text reason = sirv_get_if(f, e.reason);
        // A nickname entry becomes a full mask: "foo" turns into "foo!*@*".
        if (e.is_nick && ak.mask) ak.mask = fmt::format("{}!*@*", *ak.mask);
        // Without a mask the reason is dropped, though it has been read to keep the file position
        // right.
        if (ak.mask) ak.reason = std::move(reason);
        ci.akick.push_back(std::move(ak));
    }
}

// Reads a signed count and then that many u16 words, keeping none of them.
void skip_word_list(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    // A zero or negative count reads nothing.
    for (std::int16_t i = 0; i < count; ++i) dbf_get_u16(f);
}

// Reads one channel and keeps it if it has a founder or is forbidden.
void read_channel(DbFile& f, const Layout& layout, std::FILE* diag) {
    SirvFamily family = layout.family;
    bool auspice = family == SirvFamily::auspice;
    RawRecord head = sirv_get_raw(f, CHAN_RECORD);
    auto ci = channel_create(head.text(C_NAME, 64));
    std::string founder = head.text(C_FOUNDER, 32);
    password_copy(ci->founderpass, head.text(C_FOUNDERPASS, 31));
    ci->time_registered = head.s32(C_REGISTERED);
    ci->last_used = head.s32(C_LAST_USED);
    read_modes(f, family, *ci);
    RawRecord settings = sirv_get_raw(f, SETTINGS_RECORD);
    ci->mlock_limit = settings.s32(S_LIMIT);
    ci->last_topic_setter = settings.text(S_TOPIC_SETTER, 32);
    ci->last_topic_time = settings.s32(S_TOPIC_TIME);
    apply_flags(settings.u32(S_FLAGS), family, *ci);

    const AuspiceBlock& ab = layout.auspice_8 ? AUSPICE_BLOCK_8 : AUSPICE_BLOCK_7;
    RawRecord block = sirv_get_raw(f, auspice ? ab.size : SIRV_TAIL);

    ci->desc = dbf_get_str(f);
    ci->url = sirv_get_if(f, settings.present(S_URL));
    ci->mlock_key = sirv_get_if(f, settings.present(S_KEY));
    ci->last_topic = sirv_get_if(f, settings.present(S_TOPIC));
    for (std::size_t at : S_DROPPED) sirv_get_if(f, settings.present(at));

    // The founder's warnings come before the successor is read.
    channel_set_founder(*ci, founder.empty() ? Text() : Text(founder), diag);
    if (auspice) {
        Text successor = sirv_get_if(f, block.present(ab.successor));
        channel_set_successor(*ci, successor, diag, SuccessorWording::clearing_always);
        ci->mlock_link = sirv_get_if(f, block.present(ab.link));
        ci->mlock_flood = sirv_get_if(f, block.present(ab.flood));
        sirv_get_if(f, block.present(ab.dropped));
        if (layout.auspice_8) {
            for (std::size_t at : AUSPICE_8_DROPPED) sirv_get_if(f, block.present(at));
        }
    }

    read_access(f, head.u32(C_ACCESS_COUNT), layout, *ci);
    read_akicks(f, head.u32(C_AKICK_COUNT), *ci);
    skip_word_list(f);
    if (auspice) {
        sirv_skip_strings(f, block.u32(ab.first_list_size));
        sirv_skip_strings(f, block.u32(ab.second_list_size));
    }

    if ((ci->flags & CI_FORBIDDEN) || ci->founder != 0) channel_add(std::move(ci));
}

}  // namespace

void sirv_load_chan(const std::string& dir, SirvFamily family, std::FILE* diag) {
    sirv_check_family(family, "sirv_load_chan");
    std::int32_t version = 0;
    DbHandle f = sirv_open(dir, "chan.db", family, CHAN_VERSIONS, &version);
    // Extended entries apply to Auspice in each version, to SirvNET from version 8, and never to
    // Bolivia. SirvNET 8 leaves `auspice_8` false despite the equal number.
    Layout layout{family,
                  family == SirvFamily::auspice ||
                      (family == SirvFamily::sirv && version >= SIRV_VERSION_EXTENDED),
                  family == SirvFamily::auspice && version == AUSPICE_VERSION_8};
    // Channels are stored in a fixed number of runs, and an empty run simply moves on to the next.
    for (int run = 0; run < SIRV_RUNS; ++run) {
        while (dbf_next_in_run(*f)) read_channel(*f, layout, diag);
    }
    dbf_close(f);
}
