#include "converter/xml_writer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>

#include "converter/store.hpp"

namespace {

constexpr std::size_t QUOTE_AREA = 6145;
constexpr std::size_t QUOTE_LIMIT = 6138;  // more than this and escaping stops

// Escapes [bytes, bytes+length) into out, returning the characters written
// (at most QUOTE_AREA-1). `out` must hold QUOTE_AREA bytes.
std::size_t quote_into(char* out, const unsigned char* bytes, std::size_t length) {
    while (length > 0 && bytes[length - 1] == 0) --length;
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (n > QUOTE_LIMIT) {
            fmt::print(stderr, "warning: xml_quotebuf({},{}) result too long, truncated",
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
    out[n] = '\0';
    return n;
}

// Buffered sink that remembers whether the stream ever failed.
class Sink {
public:
    explicit Sink(std::FILE* f) : f_(f) {}

    void put(std::string_view s) {
        if (s.size() > room()) flush();
        if (s.size() > sizeof buf_) {
            write_out(s.data(), s.size());
            return;
        }
        std::memcpy(buf_ + used_, s.data(), s.size());
        used_ += s.size();
    }

    template <class Int>
    void num(Int v) {
        if (room() < 24) flush();
        auto r = std::to_chars(buf_ + used_, buf_ + sizeof buf_, v);
        used_ = static_cast<std::size_t>(r.ptr - buf_);
    }

    void quoted(const void* bytes, std::size_t length) {
        if (room() < QUOTE_AREA) flush();
        used_ += quote_into(buf_ + used_, static_cast<const unsigned char*>(bytes), length);
    }
    void quoted(std::string_view s) { quoted(s.data(), s.size()); }

    bool finish(std::string& error) {
        flush();
        if (std::fflush(f_) != 0 && !failed_) fail();
        if (std::ferror(f_) && !failed_) fail();
        if (failed_) error = error_;
        return !failed_;
    }

private:
    std::size_t room() const { return sizeof buf_ - used_; }

    void flush() {
        write_out(buf_, used_);
        used_ = 0;
    }

    void write_out(const char* p, std::size_t n) {
        if (n == 0 || failed_) return;
        if (std::fwrite(p, 1, n, f_) != n) fail();
    }

    void fail() {
        failed_ = true;
        error_ = errno ? std::strerror(errno) : "write error";
    }

    std::FILE* f_;
    bool failed_ = false;
    std::string error_;
    std::size_t used_ = 0;
    char buf_[1 << 20];
};

constexpr std::string_view T2 = "\t\t", T3 = "\t\t\t", T4 = "\t\t\t\t", T5 = "\t\t\t\t\t";

// "<prefix><name>value</name>\n" for a number.
template <class Int>
void num_line(Sink& o, std::string_view prefix, std::string_view name, Int v) {
    o.put(prefix);
    o.put("<");
    o.put(name);
    o.put(">");
    o.num(v);
    o.put("</");
    o.put(name);
    o.put(">\n");
}

void text_line(Sink& o, std::string_view prefix, std::string_view name, const void* bytes,
               std::size_t length) {
    o.put(prefix);
    o.put("<");
    o.put(name);
    o.put(">");
    o.quoted(bytes, length);
    o.put("</");
    o.put(name);
    o.put(">\n");
}

void text_line(Sink& o, std::string_view prefix, std::string_view name, std::string_view s) {
    text_line(o, prefix, name, s.data(), s.size());
}

// A text field that is none gets no line.
void opt_line(Sink& o, std::string_view prefix, std::string_view name, const StoredText& t) {
    if (t) text_line(o, prefix, name, *t);
}

void password_line(Sink& o, std::string_view prefix, std::string_view name, const Password& p) {
    text_line(o, prefix, name, p.bytes().data(), p.bytes().size());
}

template <class Strings>
void string_array(Sink& o, std::string_view name, const Strings& items) {
    o.put(T2);
    o.put("<");
    o.put(name);
    o.put(" count='");
    o.num(static_cast<unsigned long>(items.size()));
    o.put("'>\n");
    for (const auto& item : items) {
        text_line(o, "\t\t\t", "array-element", std::string_view(item));
    }
    o.put(T2);
    o.put("</");
    o.put(name);
    o.put(">\n");
}

void suspension(Sink& o, const SuspendInfo& si) {
    o.put("\t\t<suspendinfo>\n");
    text_line(o, T3, "who", si.who.view());
    opt_line(o, T3, "reason", si.reason);
    num_line(o, T3, "suspended", static_cast<long>(si.suspended));
    num_line(o, T3, "expires", static_cast<long>(si.expires));
    o.put("\t\t</suspendinfo>\n");
}

void memo_block(Sink& o, const MemoInfo& mi) {
    o.put("\t\t<memoinfo>\n\t\t\t<memos count='");
    o.num(mi.memos.size());
    o.put("'>\n");
    for (const Memo& m : mi.memos) {
        o.put("\t\t\t\t<memo>\n");
        num_line(o, T5, "number", static_cast<long>(m.number));
        num_line(o, T5, "flags", static_cast<long>(m.flags));
        num_line(o, T5, "time", static_cast<long>(m.time));
        text_line(o, T5, "sender", m.sender.view());
        opt_line(o, T5, "text", m.text);
        o.put("\t\t\t\t</memo>\n");
    }
    o.put("\t\t\t</memos>\n");
    num_line(o, T3, "memomax", static_cast<long>(mi.memomax));
    o.put("\t\t</memoinfo>\n");
}

void group_record(Sink& o, const NickGroupInfo& ng) {
    o.put("\t<nickgroupinfo>\n");
    num_line(o, T2, "id", static_cast<unsigned long>(ng.id));
    o.put(T2);
    o.put("<nicks count='");
    o.num(ng.nicks.size());
    o.put("'>\n");
    for (const auto& n : ng.nicks) text_line(o, "\t\t\t", "array-element", n.view());
    o.put(T2);
    o.put("</nicks>\n");
    num_line(o, T2, "mainnick", static_cast<unsigned long>(ng.mainnick));
    password_line(o, T2, "pass", ng.pass);
    opt_line(o, T2, "url", ng.url);
    opt_line(o, T2, "email", ng.email);
    opt_line(o, T2, "info", ng.info);
    num_line(o, T2, "authcode", static_cast<long>(ng.authcode));
    num_line(o, T2, "authset", static_cast<long>(ng.authset));
    if (ng.suspendinfo) suspension(o, *ng.suspendinfo);
    num_line(o, T2, "flags", static_cast<long>(ng.flags));
    num_line(o, T2, "os_priv", static_cast<long>(ng.os_priv));
    num_line(o, T2, "language", static_cast<long>(ng.language));
    num_line(o, T2, "timezone", static_cast<long>(ng.timezone));
    num_line(o, T2, "channelmax", static_cast<long>(ng.channelmax));
    string_array(o, "access", ng.access);
    string_array(o, "ajoin", ng.ajoin);
    memo_block(o, ng.memos);
    string_array(o, "ignore", ng.ignore);
    o.put("\t</nickgroupinfo>\n");
}

void nick_record(Sink& o, const NickInfo& ni) {
    o.put("\t<nickinfo>\n");
    text_line(o, T2, "nick", ni.nick.view());
    num_line(o, T2, "status", static_cast<int>(ni.status & ~NS_SCRATCH_MASK));
    opt_line(o, T2, "last_usermask", ni.last_usermask);
    opt_line(o, T2, "last_realmask", ni.last_realmask);
    opt_line(o, T2, "last_realname", ni.last_realname);
    opt_line(o, T2, "last_quit", ni.last_quit);
    num_line(o, T2, "time_registered", static_cast<long>(ni.time_registered));
    num_line(o, T2, "last_seen", static_cast<long>(ni.last_seen));
    num_line(o, T2, "nickgroup", static_cast<unsigned long>(ni.nickgroup));
    o.put("\t</nickinfo>\n");
}

constexpr const char* level_names[CA_SIZE] = {
    "CA_INVITE",       "CA_AKICK",        "CA_SET",     "CA_UNBAN",         "CA_AUTOOP",
    "CA_AUTODEOP",     "CA_AUTOVOICE",    "CA_OPDEOP",  "CA_ACCESS_LIST",   "CA_CLEAR",
    "CA_NOJOIN",       "CA_ACCESS_CHANGE", "CA_MEMO",   "CA_VOICE",         "CA_AUTOHALFOP",
    "CA_HALFOP",       "CA_AUTOPROTECT",  "CA_PROTECT", "CA_AUTOOWNER"};

void channel_record(Sink& o, const ChannelInfo& ci) {
    o.put("\t<channelinfo>\n");
    text_line(o, T2, "name", ci.name.view());
    num_line(o, T2, "founder", static_cast<unsigned long>(ci.founder));
    num_line(o, T2, "successor", static_cast<unsigned long>(ci.successor));
    password_line(o, T2, "founderpass", ci.founderpass);
    opt_line(o, T2, "desc", ci.desc);
    opt_line(o, T2, "url", ci.url);
    opt_line(o, T2, "email", ci.email);
    num_line(o, T2, "time_registered", static_cast<long>(ci.time_registered));
    num_line(o, T2, "last_used", static_cast<long>(ci.last_used));
    opt_line(o, T2, "last_topic", ci.last_topic);
    text_line(o, T2, "last_topic_setter", ci.last_topic_setter.view());
    num_line(o, T2, "last_topic_time", static_cast<long>(ci.last_topic_time));
    num_line(o, T2, "flags", static_cast<long>(ci.flags));
    if (ci.suspendinfo) suspension(o, *ci.suspendinfo);
    if (ci.levels) {
        o.put("\t\t<levels>\n");
        for (int i = 0; i < CA_SIZE; ++i) {
            num_line(o, T3, level_names[i], static_cast<int>((*ci.levels)[i]));
        }
        o.put("\t\t</levels>\n");
    }
    o.put("\t\t<chanaccesslist count='");
    o.num(ci.access.size());
    o.put("'>\n");
    for (const ChanAccess& ca : ci.access) {
        o.put("\t\t\t<chanaccess>\n");
        num_line(o, T4, "nickgroup", static_cast<unsigned long>(ca.nickgroup));
        num_line(o, T4, "level", static_cast<long>(ca.level));
        o.put("\t\t\t</chanaccess>\n");
    }
    o.put("\t\t</chanaccesslist>\n");
    o.put("\t\t<akicklist count='");
    o.num(ci.akick.size());
    o.put("'>\n");
    for (const AutoKick& ak : ci.akick) {
        o.put("\t\t\t<akick>\n");
        opt_line(o, T4, "mask", ak.mask);
        opt_line(o, T4, "reason", ak.reason);
        text_line(o, T4, "who", ak.who.view());
        num_line(o, T4, "set", static_cast<long>(ak.set));
        num_line(o, T4, "lastused", static_cast<long>(ak.lastused));
        o.put("\t\t\t</akick>\n");
    }
    o.put("\t\t</akicklist>\n");
    opt_line(o, T2, "mlock_on", ci.mlock_on);
    opt_line(o, T2, "mlock_off", ci.mlock_off);
    num_line(o, T2, "mlock_limit", static_cast<long>(ci.mlock_limit));
    opt_line(o, T2, "mlock_key", ci.mlock_key);
    opt_line(o, T2, "mlock_link", ci.mlock_link);
    opt_line(o, T2, "mlock_flood", ci.mlock_flood);
    num_line(o, T2, "mlock_joindelay", static_cast<long>(ci.mlock_joindelay));
    opt_line(o, T2, "entry_message", ci.entry_message);
    memo_block(o, ci.memos);
    o.put("\t</channelinfo>\n");
}

void news_record(Sink& o, const NewsItem& n) {
    o.put("\t<news>\n");
    num_line(o, T2, "type", static_cast<long>(n.type));
    num_line(o, T2, "num", static_cast<long>(n.num));
    opt_line(o, T2, "text", n.text);
    text_line(o, T2, "who", n.who.view());
    num_line(o, T2, "time", static_cast<long>(n.time));
    o.put("\t</news>\n");
}

void mask_record(Sink& o, int type, const MaskData& md) {
    o.put("\t<maskdata type='");
    o.num(type);
    o.put("'>\n");
    num_line(o, T2, "num", static_cast<long>(md.num));
    opt_line(o, T2, "mask", md.mask);
    if (md.limit != 0) num_line(o, T2, "limit", static_cast<long>(md.limit));
    opt_line(o, T2, "reason", md.reason);
    text_line(o, T2, "who", md.who.view());
    num_line(o, T2, "time", static_cast<long>(md.time));
    num_line(o, T2, "expires", static_cast<long>(md.expires));
    num_line(o, T2, "lastused", static_cast<long>(md.lastused));
    o.put("\t</maskdata>\n");
}

void server_record(Sink& o, const ServerStats& ss) {
    o.put("\t<serverstats>\n");
    opt_line(o, T2, "name", ss.name);
    num_line(o, T2, "t_join", static_cast<long>(ss.t_join));
    num_line(o, T2, "t_quit", static_cast<long>(ss.t_quit));
    opt_line(o, T2, "quit_message", ss.quit_message);
    o.put("\t</serverstats>\n");
}

struct Constant {
    const char* name;
    long value;
};
constexpr Constant constants[] = {
    {"LANG_DEFAULT", LANG_DEFAULT},       {"CHANMAX_UNLIMITED", CHANMAX_UNLIMITED},
    {"CHANMAX_DEFAULT", CHANMAX_DEFAULT}, {"TIMEZONE_DEFAULT", TIMEZONE_DEFAULT},
    {"ACCLEV_FOUNDER", ACCLEV_FOUNDER},   {"ACCLEV_INVALID", ACCLEV_INVALID},
    {"ACCLEV_SOP", ACCLEV_SOP},           {"ACCLEV_AOP", ACCLEV_AOP},
    {"ACCLEV_HOP", ACCLEV_HOP},           {"ACCLEV_VOP", ACCLEV_VOP},
    {"MEMOMAX_UNLIMITED", MEMOMAX_UNLIMITED}, {"MEMOMAX_DEFAULT", MEMOMAX_DEFAULT},
    {"NEWS_LOGON", NEWS_LOGON},           {"NEWS_OPER", NEWS_OPER},
    {"MD_AKILL", MD_AKILL},               {"MD_EXCLUSION", MD_EXCLUSION},
    {"MD_EXCEPTION", MD_EXCEPTION},       {"MD_SGLINE", MD_SGLINE},
    {"MD_SQLINE", MD_SQLINE},             {"MD_SZLINE", MD_SZLINE},
};

}  // namespace

std::string_view xml_quotebuf(const void* bytes, std::size_t length) {
    static char area[QUOTE_AREA];
    std::size_t n = quote_into(area, static_cast<const unsigned char*>(bytes), length);
    return {area, n};
}

bool write_document(std::FILE* out, std::string& error, DocumentCounts* counts) {
    const Store& s = store();
    DocumentCounts n;
    auto sink = std::make_unique<Sink>(out);
    Sink& o = *sink;
    o.put("<?xml version='1.0'?>\n<keepnet-db>\n");
    o.put("\t<constants>\n");
    for (const Constant& c : constants) num_line(o, T2, c.name, c.value);
    o.put("\t</constants>\n");
    num_line(o, "\t", "maxusercnt", static_cast<int>(s.maxusercnt));
    num_line(o, "\t", "maxusertime", static_cast<long>(s.maxusertime));
    if (s.has_supass) password_line(o, "\t", "supass", s.supass);
    for (const NickGroupInfo& ng : s.groups) {
        group_record(o, ng);
        ++n.groups;
        n.memos += ng.memos.memos.size();
    }
    for (const NickInfo& ni : s.nicks) {
        nick_record(o, ni);
        ++n.nicks;
    }
    for (const ChannelInfo& ci : s.channels) {
        channel_record(o, ci);
        ++n.channels;
        n.memos += ci.memos.memos.size();
    }
    for (const NewsItem& item : s.news) {
        news_record(o, item);
        ++n.news;
    }
    for (int type = 0; type < 256; ++type) {
        for (const MaskData& md : s.masks[static_cast<std::size_t>(type)]) {
            mask_record(o, type, md);
            ++n.masks;
        }
    }
    for (const ServerStats& ss : s.servers) server_record(o, ss);
    o.put("</keepnet-db>\n");
    if (counts) *counts = n;
    return o.finish(error);
}
