#include "converter/xml_writer.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "converter/ordered_work.hpp"
#include "converter/file_writes.hpp"
#include "converter/store.hpp"
#include "converter/usable_cpus.hpp"

namespace {

// Sized for the worst case: at 6138 characters one more byte may still be escaped, adding at most
// 6 ("&#255;") for 6144, and the terminator makes 6145. Changing the limit or adding a longer
// escape means recomputing this.
constexpr std::size_t QUOTE_AREA = 6145;
constexpr std::size_t QUOTE_LIMIT = 6138;  // more than this and escaping stops

// The bytes that escaping replaces.
constexpr std::array<bool, 256> needs_escape = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = b < 0x20 || b > 0x7E || b == '<' || b == '>' || b == '&';
    return table;
}();

// Whether any of eight bytes needs escaping (each test is exact for "any":
// a borrow into a byte only comes from a lower byte that matched).
constexpr bool any_escaped(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t below_space = (w - 0x20 * ones) & ~w & highs;
    std::uint64_t angle = has_zero((w | 0x02 * ones) ^ (0x3E * ones));  // '<' and '>' differ in bit 1
    return ((w & highs) | below_space | has_zero(w ^ (0x7F * ones)) | angle | has_zero(w ^ (0x26 * ones))) != 0;
}

// Escapes [bytes, bytes+length) into out, returning the characters written
// (at most QUOTE_AREA-1); a truncation warning is added to `warnings`.
// `out` must hold QUOTE_AREA-1 bytes.
std::size_t quote_into(char* out, const unsigned char* bytes, std::size_t length, std::string& warnings) {
    while (length > 0 && bytes[length - 1] == 0) --length;
    // Most texts have nothing to escape: their plain start is copied eight
    // bytes at a time, as far as the limit allows.
    std::size_t plain = 0;
    std::size_t scan = std::min(length, QUOTE_LIMIT + 1);
    for (std::uint64_t word; plain + 8 <= scan; plain += 8) {
        std::memcpy(&word, bytes + plain, 8);
        if (any_escaped(word)) break;
        std::memcpy(out + plain, &word, 8);
    }
    for (; plain < scan && !needs_escape[bytes[plain]]; ++plain) out[plain] = static_cast<char>(bytes[plain]);
    std::size_t n = plain;
    for (std::size_t i = plain; i < length; ++i) {
        if (n > QUOTE_LIMIT) {
            fmt::format_to(std::back_inserter(warnings), "warning: xml_quotebuf({},{}) result too long, truncated",
                           fmt::ptr(bytes + i), length);
            break;
        }
        unsigned char b = bytes[i];
        if (b < 0x20 || b > 0x7E) {
            out[n++] = '&';
            out[n++] = '#';
            auto r = std::to_chars(out + n, out + n + 3, static_cast<unsigned>(b));
            n = static_cast<std::size_t>(r.ptr - out);
            out[n++] = ';';
        } else if (b == '<') {
            std::memcpy(out + n, "&lt;", 4);
            n += 4;
        } else if (b == '>') {
            std::memcpy(out + n, "&gt;", 4);
            n += 4;
        } else if (b == '&') {
            std::memcpy(out + n, "&amp;", 5);
            n += 5;
        } else {
            out[n++] = static_cast<char>(b);
        }
    }
    return n;
}

// A growing piece of the document, with the warnings that formatting it
// gave. Lines ask for room for their longest form and then take what they
// used, so a line costs one check of the room.
class OutBuffer {
public:
    /// Room for `n` more bytes at the end; valid until the next call.
    char* room(std::size_t n) {
        if (capacity_ - used_ < n) grow(n);
        return data_.get() + used_;
    }
    /// Takes the bytes written into the room up to `end`.
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        used_ += s.size();
    }

    const char* data() const { return data_.get(); }
    std::size_t size() const { return used_; }
    void clear() {
        used_ = 0;
        warnings.clear();
    }
    /// Gives the memory back when a long record made the buffer grow past
    /// `capacity`.
    void shrink_past(std::size_t capacity) {
        if (capacity_ <= capacity) return;
        data_.reset();
        capacity_ = used_ = 0;
    }

    std::string warnings;  // of escaping, in document order

private:
    void grow(std::size_t n) {
        std::size_t wanted = std::max({capacity_ * 2, used_ + n, std::size_t{1} << 16});
        auto grown = std::make_unique_for_overwrite<char[]>(wanted);
        if (used_ > 0) std::memcpy(grown.get(), data_.get(), used_);
        data_ = std::move(grown);
        capacity_ = wanted;
    }

    std::unique_ptr<char[]> data_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

char* copy(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// A name of a line, usable as a template argument.
template <std::size_t N>
struct Name {
    char text[N]{};
    consteval Name(const char (&s)[N]) {  // NOLINT: implicit from a literal
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    static constexpr std::size_t length = N - 1;
};

// The concatenation of names, made at compile time.
template <Name... Parts>
struct Joined {
    static constexpr std::size_t size = (Parts.length + ...);
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> a{};
        std::size_t k = 0;
        ((void)[&] {
            for (std::size_t i = 0; i < Parts.length; ++i) a[k++] = Parts.text[i];
        }(), ...);
        return a;
    }();
};
template <Name... Parts>
constexpr std::string_view join{Joined<Parts...>::text.data(), Joined<Parts...>::size};

// The fixed parts of an element's line: "<tabs><name>" and "</name>\n".
struct Tag {
    std::string_view open;
    std::string_view close;
};
template <Name Tabs, Name N>
constexpr Tag tag{join<Tabs, "<", N, ">">, join<"</", N, ">\n">};

// The start and end of a counted list: "<tabs><name count='" and
// "<tabs></name>\n".
template <Name Tabs, Name N>
constexpr Tag counted{join<Tabs, "<", N, " count='">, join<Tabs, "</", N, ">\n">};

constexpr Name T1 = "\t";
constexpr Name T2 = "\t\t";
constexpr Name T3 = "\t\t\t";
constexpr Name T4 = "\t\t\t\t";
constexpr Name T5 = "\t\t\t\t\t";

constexpr std::size_t NUMBER_ROOM = 24;  // any 64-bit number with its sign

template <class Int>
char* number(char* p, Int v) {
    return std::to_chars(p, p + NUMBER_ROOM, v).ptr;
}

// "<prefix><name>value</name>\n" for a number.
// The line functions are inlined where they are used, so that each copy of
// a fixed part is a copy of a known size.
template <class Int>
[[gnu::always_inline]] inline void num_line(OutBuffer& o, const Tag& t, Int v) {
    char* p = o.room(t.open.size() + NUMBER_ROOM + t.close.size());
    p = number(copy(p, t.open), v);
    o.commit(copy(p, t.close));
}

[[gnu::always_inline]] inline void text_line(OutBuffer& o, const Tag& t, const void* bytes, std::size_t length) {
    char* p = copy(o.room(t.open.size() + QUOTE_AREA + t.close.size()), t.open);
    p += quote_into(p, static_cast<const unsigned char*>(bytes), length, o.warnings);
    o.commit(copy(p, t.close));
}

[[gnu::always_inline]] inline void text_line(OutBuffer& o, const Tag& t, std::string_view s) { text_line(o, t, s.data(), s.size()); }

// A text field that is none gets no line.
[[gnu::always_inline]] inline void opt_line(OutBuffer& o, const Tag& t, const StoredText& text) {
    if (text) text_line(o, t, *text);
}

[[gnu::always_inline]] inline void password_line(OutBuffer& o, const Tag& t, const Password& p) {
    text_line(o, t, p.bytes().data(), p.bytes().size());
}

// "<start>count'>\n" opening a counted list (or the mask type).
[[gnu::always_inline]] inline void count_line(OutBuffer& o, std::string_view start, std::size_t count) {
    char* p = number(copy(o.room(start.size() + NUMBER_ROOM + 3), start), count);
    o.commit(copy(p, "'>\n"));
}

constexpr Tag array_element = tag<T3, "array-element">;

template <class Strings>
void string_array(OutBuffer& o, const Tag& list, const Strings& items) {
    count_line(o, list.open, items.size());
    for (const auto& item : items) text_line(o, array_element, std::string_view(item));
    o.put(list.close);
}

void suspension(OutBuffer& o, const SuspendInfo& si) {
    o.put("\t\t<suspendinfo>\n");
    text_line(o, tag<T3, "who">, si.who.view());
    opt_line(o, tag<T3, "reason">, si.reason);
    num_line(o, tag<T3, "suspended">, static_cast<long>(si.suspended));
    num_line(o, tag<T3, "expires">, static_cast<long>(si.expires));
    o.put("\t\t</suspendinfo>\n");
}

void memo_block(OutBuffer& o, const MemoInfo& mi) {
    count_line(o, "\t\t<memoinfo>\n\t\t\t<memos count='", mi.memos.size());
    for (const Memo& m : mi.memos) {
        o.put("\t\t\t\t<memo>\n");
        num_line(o, tag<T5, "number">, static_cast<long>(m.number));
        num_line(o, tag<T5, "flags">, static_cast<long>(m.flags));
        num_line(o, tag<T5, "time">, static_cast<long>(m.time));
        text_line(o, tag<T5, "sender">, m.sender.view());
        opt_line(o, tag<T5, "text">, m.text);
        o.put("\t\t\t\t</memo>\n");
    }
    o.put("\t\t\t</memos>\n");
    num_line(o, tag<T3, "memomax">, static_cast<long>(mi.memomax));
    o.put("\t\t</memoinfo>\n");
}

void group_record(OutBuffer& o, const NickGroupInfo& ng) {
    o.put("\t<nickgroupinfo>\n");
    num_line(o, tag<T2, "id">, static_cast<unsigned long>(ng.id));
    constexpr Tag nicks = counted<T2, "nicks">;
    count_line(o, nicks.open, ng.nicks.size());
    for (const auto& n : ng.nicks) text_line(o, array_element, n.view());
    o.put(nicks.close);
    num_line(o, tag<T2, "mainnick">, static_cast<unsigned long>(ng.mainnick));
    password_line(o, tag<T2, "pass">, ng.pass);
    opt_line(o, tag<T2, "url">, ng.url);
    opt_line(o, tag<T2, "email">, ng.email);
    opt_line(o, tag<T2, "info">, ng.info);
    num_line(o, tag<T2, "authcode">, static_cast<long>(ng.authcode));
    num_line(o, tag<T2, "authset">, static_cast<long>(ng.authset));
    if (ng.suspendinfo) suspension(o, *ng.suspendinfo);
    num_line(o, tag<T2, "flags">, static_cast<long>(ng.flags));
    num_line(o, tag<T2, "os_priv">, static_cast<long>(ng.os_priv));
    num_line(o, tag<T2, "language">, static_cast<long>(ng.language));
    num_line(o, tag<T2, "timezone">, static_cast<long>(ng.timezone));
    num_line(o, tag<T2, "channelmax">, static_cast<long>(ng.channelmax));
    string_array(o, counted<T2, "access">, ng.access);
    string_array(o, counted<T2, "ajoin">, ng.ajoin);
    memo_block(o, ng.memos);
    string_array(o, counted<T2, "ignore">, ng.ignore);
    o.put("\t</nickgroupinfo>\n");
}

void nick_record(OutBuffer& o, const NickInfo& ni) {
    o.put("\t<nickinfo>\n");
    text_line(o, tag<T2, "nick">, ni.nick.view());
    num_line(o, tag<T2, "status">, static_cast<int>(ni.status & ~NS_SCRATCH_MASK));
    opt_line(o, tag<T2, "last_usermask">, ni.last_usermask);
    opt_line(o, tag<T2, "last_realmask">, ni.last_realmask);
    opt_line(o, tag<T2, "last_realname">, ni.last_realname);
    opt_line(o, tag<T2, "last_quit">, ni.last_quit);
    num_line(o, tag<T2, "time_registered">, static_cast<long>(ni.time_registered));
    num_line(o, tag<T2, "last_seen">, static_cast<long>(ni.last_seen));
    num_line(o, tag<T2, "nickgroup">, static_cast<unsigned long>(ni.nickgroup));
    o.put("\t</nickinfo>\n");
}

constexpr Tag level_tags[CA_SIZE] = {
    tag<T3, "CA_INVITE">,     tag<T3, "CA_AKICK">,         tag<T3, "CA_SET">,       tag<T3, "CA_UNBAN">,
    tag<T3, "CA_AUTOOP">,     tag<T3, "CA_AUTODEOP">,      tag<T3, "CA_AUTOVOICE">, tag<T3, "CA_OPDEOP">,
    tag<T3, "CA_ACCESS_LIST">, tag<T3, "CA_CLEAR">,        tag<T3, "CA_NOJOIN">,    tag<T3, "CA_ACCESS_CHANGE">,
    tag<T3, "CA_MEMO">,       tag<T3, "CA_VOICE">,         tag<T3, "CA_AUTOHALFOP">, tag<T3, "CA_HALFOP">,
    tag<T3, "CA_AUTOPROTECT">, tag<T3, "CA_PROTECT">,      tag<T3, "CA_AUTOOWNER">};

void channel_record(OutBuffer& o, const ChannelInfo& ci) {
    o.put("\t<channelinfo>\n");
    text_line(o, tag<T2, "name">, ci.name.view());
    num_line(o, tag<T2, "founder">, static_cast<unsigned long>(ci.founder));
    num_line(o, tag<T2, "successor">, static_cast<unsigned long>(ci.successor));
    password_line(o, tag<T2, "founderpass">, ci.founderpass);
    opt_line(o, tag<T2, "desc">, ci.desc);
    opt_line(o, tag<T2, "url">, ci.url);
    opt_line(o, tag<T2, "email">, ci.email);
    num_line(o, tag<T2, "time_registered">, static_cast<long>(ci.time_registered));
    num_line(o, tag<T2, "last_used">, static_cast<long>(ci.last_used));
    opt_line(o, tag<T2, "last_topic">, ci.last_topic);
    text_line(o, tag<T2, "last_topic_setter">, ci.last_topic_setter.view());
    num_line(o, tag<T2, "last_topic_time">, static_cast<long>(ci.last_topic_time));
    num_line(o, tag<T2, "flags">, static_cast<long>(ci.flags));
    if (ci.suspendinfo) suspension(o, *ci.suspendinfo);
    if (ci.levels) {
        o.put("\t\t<levels>\n");
        for (int i = 0; i < CA_SIZE; ++i) num_line(o, level_tags[i], static_cast<int>((*ci.levels)[i]));
        o.put("\t\t</levels>\n");
    }
    count_line(o, "\t\t<chanaccesslist count='", ci.access.size());
    for (const ChanAccess& ca : ci.access) {
        o.put("\t\t\t<chanaccess>\n");
        num_line(o, tag<T4, "nickgroup">, static_cast<unsigned long>(ca.nickgroup));
        num_line(o, tag<T4, "level">, static_cast<long>(ca.level));
        o.put("\t\t\t</chanaccess>\n");
    }
    o.put("\t\t</chanaccesslist>\n");
    count_line(o, "\t\t<akicklist count='", ci.akick.size());
    for (const AutoKick& ak : ci.akick) {
        o.put("\t\t\t<akick>\n");
        opt_line(o, tag<T4, "mask">, ak.mask);
        opt_line(o, tag<T4, "reason">, ak.reason);
        text_line(o, tag<T4, "who">, ak.who.view());
        num_line(o, tag<T4, "set">, static_cast<long>(ak.set));
        num_line(o, tag<T4, "lastused">, static_cast<long>(ak.lastused));
        o.put("\t\t\t</akick>\n");
    }
    o.put("\t\t</akicklist>\n");
    opt_line(o, tag<T2, "mlock_on">, ci.mlock_on);
    opt_line(o, tag<T2, "mlock_off">, ci.mlock_off);
    num_line(o, tag<T2, "mlock_limit">, static_cast<long>(ci.mlock_limit));
    opt_line(o, tag<T2, "mlock_key">, ci.mlock_key);
    opt_line(o, tag<T2, "mlock_link">, ci.mlock_link);
    opt_line(o, tag<T2, "mlock_flood">, ci.mlock_flood);
    num_line(o, tag<T2, "mlock_joindelay">, static_cast<long>(ci.mlock_joindelay));
    opt_line(o, tag<T2, "entry_message">, ci.entry_message);
    memo_block(o, ci.memos);
    o.put("\t</channelinfo>\n");
}

void news_record(OutBuffer& o, const NewsItem& n) {
    o.put("\t<news>\n");
    num_line(o, tag<T2, "type">, static_cast<long>(n.type));
    num_line(o, tag<T2, "num">, static_cast<long>(n.num));
    opt_line(o, tag<T2, "text">, n.text);
    text_line(o, tag<T2, "who">, n.who.view());
    num_line(o, tag<T2, "time">, static_cast<long>(n.time));
    o.put("\t</news>\n");
}

void mask_record(OutBuffer& o, int type, const MaskData& md) {
    count_line(o, "\t<maskdata type='", static_cast<std::size_t>(type));
    num_line(o, tag<T2, "num">, static_cast<long>(md.num));
    opt_line(o, tag<T2, "mask">, md.mask);
    if (md.limit != 0) num_line(o, tag<T2, "limit">, static_cast<long>(md.limit));
    opt_line(o, tag<T2, "reason">, md.reason);
    text_line(o, tag<T2, "who">, md.who.view());
    num_line(o, tag<T2, "time">, static_cast<long>(md.time));
    num_line(o, tag<T2, "expires">, static_cast<long>(md.expires));
    num_line(o, tag<T2, "lastused">, static_cast<long>(md.lastused));
    o.put("\t</maskdata>\n");
}

void server_record(OutBuffer& o, const ServerStats& ss) {
    o.put("\t<serverstats>\n");
    opt_line(o, tag<T2, "name">, ss.name);
    num_line(o, tag<T2, "t_join">, static_cast<long>(ss.t_join));
    num_line(o, tag<T2, "t_quit">, static_cast<long>(ss.t_quit));
    opt_line(o, tag<T2, "quit_message">, ss.quit_message);
    o.put("\t</serverstats>\n");
}

struct Constant {
    Tag tag;
    long value;
};
constexpr Constant constants[] = {
    {tag<T2, "LANG_DEFAULT">, LANG_DEFAULT},
    {tag<T2, "CHANMAX_UNLIMITED">, CHANMAX_UNLIMITED},
    {tag<T2, "CHANMAX_DEFAULT">, CHANMAX_DEFAULT},
    {tag<T2, "TIMEZONE_DEFAULT">, TIMEZONE_DEFAULT},
    {tag<T2, "ACCLEV_FOUNDER">, ACCLEV_FOUNDER},
    {tag<T2, "ACCLEV_INVALID">, ACCLEV_INVALID},
    {tag<T2, "ACCLEV_SOP">, ACCLEV_SOP},
    {tag<T2, "ACCLEV_AOP">, ACCLEV_AOP},
    {tag<T2, "ACCLEV_HOP">, ACCLEV_HOP},
    {tag<T2, "ACCLEV_VOP">, ACCLEV_VOP},
    {tag<T2, "MEMOMAX_UNLIMITED">, MEMOMAX_UNLIMITED},
    {tag<T2, "MEMOMAX_DEFAULT">, MEMOMAX_DEFAULT},
    {tag<T2, "NEWS_LOGON">, NEWS_LOGON},
    {tag<T2, "NEWS_OPER">, NEWS_OPER},
    {tag<T2, "MD_AKILL">, MD_AKILL},
    {tag<T2, "MD_EXCLUSION">, MD_EXCLUSION},
    {tag<T2, "MD_EXCEPTION">, MD_EXCEPTION},
    {tag<T2, "MD_SGLINE">, MD_SGLINE},
    {tag<T2, "MD_SQLINE">, MD_SQLINE},
    {tag<T2, "MD_SZLINE">, MD_SZLINE},
};

void document_start(OutBuffer& o, const Store& s) {
    o.put("<?xml version='1.0'?>\n<keepnet-db>\n");
    o.put("\t<constants>\n");
    for (const Constant& c : constants) num_line(o, c.tag, c.value);
    o.put("\t</constants>\n");
    num_line(o, tag<T1, "maxusercnt">, static_cast<int>(s.maxusercnt));
    num_line(o, tag<T1, "maxusertime">, static_cast<long>(s.maxusertime));
    if (s.has_supass) password_line(o, tag<T1, "supass">, s.supass);
}

// One record formatted and counted.
void format_record(OutBuffer& o, const NickGroupInfo& r, int, DocumentCounts& n) {
    group_record(o, r);
    ++n.groups;
    n.memos += r.memos.memos.size();
}
void format_record(OutBuffer& o, const NickInfo& r, int, DocumentCounts& n) {
    nick_record(o, r);
    ++n.nicks;
}
void format_record(OutBuffer& o, const ChannelInfo& r, int, DocumentCounts& n) {
    channel_record(o, r);
    ++n.channels;
    n.memos += r.memos.memos.size();
}
void format_record(OutBuffer& o, const NewsItem& r, int, DocumentCounts& n) {
    news_record(o, r);
    ++n.news;
}
void format_record(OutBuffer& o, const MaskData& r, int type, DocumentCounts& n) {
    mask_record(o, type, r);
    ++n.masks;
}
void format_record(OutBuffer& o, const ServerStats& r, int, DocumentCounts&) { server_record(o, r); }

struct Section;

// Consecutive records of one list: `count` of them from `first` on, or fewer
// when the list ends first.
struct Range {
    const Section* section = nullptr;
    const void* first = nullptr;
    std::size_t count = 0;

    bool empty() const { return first == nullptr || count == 0; }
};

// One record list of the document, in document order.
struct Section {
    const void* head;
    int type;  // of a mask list
    int pace;  // the kind of record, for the sizes of pieces of work
    const void* (*next)(const void* record);
    // Formats the range's records and moves it past them, stopping after the
    // record that brings the buffer to `limit` bytes.
    void (*format)(OutBuffer& o, Range& range, std::size_t limit, DocumentCounts& n);
};

template <class T>
void format_records(OutBuffer& o, Range& range, std::size_t limit, DocumentCounts& n) {
    auto r = static_cast<const T*>(range.first);
    while (r && range.count > 0) {
        format_record(o, *r, range.section->type, n);
        r = r->links.next;
        --range.count;
        if (o.size() >= limit) break;
    }
    range.first = r;
}

template <class T>
const void* next_record(const void* record) {
    return static_cast<const T*>(record)->links.next;
}

enum Pace { PACE_GROUPS, PACE_NICKS, PACE_CHANNELS, PACE_REST, PACE_KINDS };

template <class T>
void add_section(std::vector<Section>& sections, const RecordList<T>& list, int pace, int type = 0) {
    if (list.head()) sections.push_back({list.head(), type, pace, &next_record<T>, &format_records<T>});
}

std::vector<Section> document_sections(const Store& s) {
    std::vector<Section> sections;
    add_section(sections, s.groups, PACE_GROUPS);
    add_section(sections, s.nicks, PACE_NICKS);
    add_section(sections, s.channels, PACE_CHANNELS);
    add_section(sections, s.news, PACE_REST);
    for (int type = 0; type < 256; ++type) add_section(sections, s.masks[static_cast<std::size_t>(type)], PACE_REST, type);
    add_section(sections, s.servers, PACE_REST);
    return sections;
}

// Pieces a writer thread may have handed to it at a time.
constexpr std::size_t WRITES_IN_FLIGHT = 1;
// More writers than this add memory in flight, not speed: the kernel's
// copying into one file does not spread further.
constexpr unsigned MOST_WRITERS = 4;

// The output stream, which remembers whether it ever failed; nothing is
// written after a failure. Pieces go straight to the stream's file, past its
// buffer, when it has one; into a regular file `writers` threads write them
// at their offsets (file_writes.hpp), as copying gigabytes into the file is
// a large part of the writing. A piece's warnings go out just before its
// bytes are handed on.
class Stream {
public:
    Stream(std::FILE* f, unsigned writers) : f_(f) {
        if (std::fflush(f_) != 0) fail();
        fd_ = ::fileno(f_);
        if (writers > 1 && fd_ >= 0 && FileWrites<OutBuffer>::suits(fd_)) {
            writers = std::min(writers, MOST_WRITERS);
            files_ = std::make_unique<FileWrites<OutBuffer>>(fd_, writers, WRITES_IN_FLIGHT * std::size_t{writers});
        }
    }

    /// Writes the piece; the buffer may come back as another, empty one.
    void write(OutBuffer& piece) {
        if (failed()) return;
        if (!piece.warnings.empty()) std::fwrite(piece.warnings.data(), 1, piece.warnings.size(), stderr);
        if (files_) {
            piece = files_->hand_over(std::move(piece));
            return;
        }
        if (fd_ < 0) {
            // The count can be whole when an unbuffered stream failed.
            if (std::fwrite(piece.data(), 1, piece.size(), f_) != piece.size() || std::ferror(f_)) fail();
            return;
        }
        for (std::size_t done = 0; done < piece.size();) {
            ssize_t n = ::write(fd_, piece.data() + done, piece.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = 0;  // no reason given
            if (n <= 0) return fail();
            done += static_cast<std::size_t>(n);
        }
    }

    bool failed() const { return failed_ || (files_ && files_->failed()); }

    bool finish(std::string& error) {
        int write_error = 0;
        if (files_ && !files_->finish(write_error) && !failed_) {
            errno = write_error;
            fail();
        }
        if (!failed_ && (std::fflush(f_) != 0 || std::ferror(f_))) fail();
        if (failed_) error = error_;
        return !failed_;
    }

private:
    void fail() {
        failed_ = true;
        // errno may be 0 when the stream gives no reason; a general text is used then.
        error_ = errno ? std::strerror(errno) : "write error";
    }

    std::FILE* f_;
    int fd_ = -1;  // none: a stream without a file (in memory)
    std::unique_ptr<FileWrites<OutBuffer>> files_;  // none: pieces written in order here
    bool failed_ = false;
    std::string error_;
};

// Formats and writes a range through `buffer`, a piece of about `limit`
// bytes at a time.
void write_range(Stream& out, OutBuffer& buffer, Range range, std::size_t limit, DocumentCounts& n) {
    while (!range.empty() && !out.failed()) {
        buffer.clear();
        range.section->format(buffer, range, limit, n);
        out.write(buffer);
    }
}

constexpr std::size_t DEFAULT_PIECE_BYTES = 128 << 10;
constexpr std::size_t MOST_PIECE_BYTES = 64 << 20;
constexpr unsigned MAX_THREADS = 8;  // of the writer's own choice
constexpr unsigned MOST_THREADS = 64;  // asked for
// Below this many records threads would cost more than they save.
constexpr std::size_t SMALL_STORE = 4096;

void add_counts(DocumentCounts& to, const DocumentCounts& more) {
    to.groups += more.groups;
    to.nicks += more.nicks;
    to.channels += more.channels;
    to.memos += more.memos;
    to.news += more.news;
    to.masks += more.masks;
}

// What a worker formats, and what it made of it.
struct Chunk {
    Range range;
    Range rest;  // what it left, past its limit
    OutBuffer out;
    DocumentCounts counts;
};

// How many records of a kind make a piece of about the wanted size, learnt
// from the pieces written so far.
struct PieceSize {
    std::size_t bytes = 0;
    std::size_t records = 0;

    std::size_t records_for(std::size_t wanted) const {
        constexpr std::size_t FIRST = 16, MOST = 1 << 16;
        if (records == 0) return FIRST;
        return std::clamp(wanted * records / std::max<std::size_t>(bytes, 1), std::size_t{1}, MOST);
    }
};

// Walks the sections handing out ranges of consecutive records.
class Splitter {
public:
    explicit Splitter(const std::vector<Section>& sections) : sections_(sections) {
        if (!sections_.empty()) at_ = sections_[0].head;
    }
    bool done() const { return section_ == sections_.size(); }
    const Section& section() const { return sections_[section_]; }

    Range take(std::size_t count) {
        const Section& s = sections_[section_];
        Range r{&s, at_, 0};
        while (at_ && r.count < count) {
            at_ = s.next(at_);
            ++r.count;
        }
        if (!at_ && ++section_ < sections_.size()) at_ = sections_[section_].head;
        return r;
    }

private:
    const std::vector<Section>& sections_;
    std::size_t section_ = 0;
    const void* at_ = nullptr;
};

// Worker threads format chunks of records while this thread writes them
// out in document order, two chunks a thread in flight (a few MiB at most
// threads). False when no thread could be started.
bool write_in_parallel(Stream& out, OutBuffer& own, const std::vector<Section>& sections, unsigned threads,
                       std::size_t piece_bytes, DocumentCounts& n) {
    const std::size_t limit = 4 * piece_bytes;
    OrderedWork<Chunk> work(threads, 2 * std::size_t{threads}, [limit](Chunk& c) {
        c.out.clear();
        c.counts = {};
        c.rest = c.range;
        c.range.section->format(c.out, c.rest, limit, c.counts);
    });
    if (work.started() == 0) return false;
    Splitter split(sections);
    std::array<PieceSize, PACE_KINDS> sizes;
    for (;;) {
        while (!split.done()) {
            Chunk* c = work.free_slot();
            if (!c) break;
            c->range = split.take(sizes[static_cast<std::size_t>(split.section().pace)].records_for(piece_bytes));
            work.submit();
        }
        if (!work.pending()) break;
        Chunk& c = work.oldest();
        out.write(c.out);
        add_counts(n, c.counts);
        PieceSize& size = sizes[static_cast<std::size_t>(c.range.section->pace)];
        size.bytes += c.out.size();
        size.records += c.range.count - c.rest.count;
        // A chunk of records longer than most: the rest is done here.
        write_range(out, own, c.rest, limit, n);
        c.out.shrink_past(2 * limit);
        work.release_oldest();
        if (out.failed()) break;
    }
    return true;
}

unsigned formatting_threads(const Store& s) {
    if (s.groups.size() + s.nicks.size() + s.channels.size() < SMALL_STORE) return 1;
    return std::clamp(usable_cpus(), 1u, MAX_THREADS);
}

}  // namespace

std::string_view xml_quotebuf(const void* bytes, std::size_t length) {
    static char area[QUOTE_AREA];
    std::string warnings;
    std::size_t n = quote_into(area, static_cast<const unsigned char*>(bytes), length, warnings);
    area[n] = '\0';
    if (!warnings.empty()) std::fwrite(warnings.data(), 1, warnings.size(), stderr);
    return {area, n};
}

bool write_document(std::FILE* out, std::string& error, DocumentCounts* counts, const WriterSettings& settings) {
    const Store& s = store();
    DocumentCounts n;
    const unsigned threads = settings.threads ? std::min(settings.threads, MOST_THREADS) : formatting_threads(s);
    Stream stream(out, threads);
    OutBuffer own;
    document_start(own, s);
    stream.write(own);

    const std::vector<Section> sections = document_sections(s);
    const std::size_t piece_bytes =
        settings.piece_bytes ? std::min(settings.piece_bytes, MOST_PIECE_BYTES) : DEFAULT_PIECE_BYTES;
    if (threads < 2 || !write_in_parallel(stream, own, sections, threads, piece_bytes, n)) {
        for (const Section& section : sections) {
            write_range(stream, own, Range{&section, section.head, SIZE_MAX}, 4 * piece_bytes, n);
        }
    }
    own.clear();
    own.put("</keepnet-db>\n");
    stream.write(own);
    if (counts) *counts = n;
    return stream.finish(error);
}
