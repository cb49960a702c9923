// Server-notice analysis. A server of one dialect reports connections,
// exits, nick changes, floods, rejections, k-lines and link changes in
// NOTICEs of its own. A dialect turns the text of such a notice into a
// `parsed_notice` (pure: nothing changes while parsing); `apply_notice`
// then feeds the client tables, the detectors, the actions and the
// reports, the same for every dialect. Another dialect is its own table,
// substring rules and kind parsers (as notice_table_hybrid.cpp is) plus one
// row in the dialect choice of server_notices.cpp; the detectors stay as
// they are.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitor/irc/msg_handlers.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/field_widths.hpp"

/// The kinds of the notice table; the codes are the stored values.
enum notice_kind : int {
    NOTICE_IGNORE = -1,
    NOTICE_CONNECT = 0,
    NOTICE_EXIT = 1,
    NOTICE_UNAUTHORIZED = 2,
    NOTICE_NICK_CHANGE = 3,
    NOTICE_LINKS = 7,
    NOTICE_STATS = 9,
    NOTICE_SIGNAL = 10,
    NOTICE_LINK_WITH = 11,
    NOTICE_SQUIT = 19,
    NOTICE_MOTD = 20,
    NOTICE_FLOODER = 21,
    NOTICE_USER = 22,
    NOTICE_ILINE_FULL = 23,
    NOTICE_TOO_MANY = 24,
    NOTICE_BANNED = 25,
    NOTICE_DRONE = 26,
    NOTICE_XLINE = 27,
    NOTICE_INVALID_USER = 28,
    NOTICE_SERVER = 29,
    NOTICE_FAILED_OPER = 30,
    NOTICE_INFO = 31,
    NOTICE_NO_ACONF = 32,
    NOTICE_QUARANTINE = 33,
    NOTICE_ACTIVE = 34,
};

/// One entry of a notice table: a notice beginning with `text` (compared
/// case-sensitively over its whole length) has `kind`.
struct notice_entry {
    std::string_view text;
    notice_kind kind;
};

/// What a notice means once its fields are parsed.
enum class notice_event {
    ignored,            // understood, nothing to do
    testline_class,     // detail: the class
    testline_klined,    // reason
    oper_up,            // who: nick and user@host, detail: last word
    kline_change,       // detail: the whole text
    gline_request,      // user, host, who, server, reason
    gline_trigger,      // user, host, who, reason
    rehash_dns,         // who
    rehash_config,      // who
    clear_temp_klines,  // who
    clear_glines,       // who
    garbage_collecting, // who
    kill,               // nick: victim, who: killer, reason
    client_connect,     // nick, user, host, ip, class_name, gecos, uid
    client_exit,        // nick, user, host, ip, uid
    unauthorized,       // user, host
    nick_change,        // old_nick, nick (the new one), user, host
    links,              // nick, user, host
    stats,              // letter, nick, detail: user@host
    signal,
    link_with,          // detail
    squit,              // server, detail: source
    motd,               // detail
    flooder,            // nick, user, host, server, detail: target
    jupe_join,          // nick, user, host, detail: channel
    spambot,            // nick, user, host
    rejection,          // detail: the client text, reason
    banned,
    drone,              // nick, user, host, server, detail: target
    server_split,       // server, detail: uplink
    server_introduced,  // server, detail: introducer
    failed_oper,        // who, detail: the rest
    info,               // who, detail: user@host
    no_aconf,
    active,             // detail: the last word
    join_flooder,       // nick, user, host, server, detail: target
    oper_message,       // who: the sender, detail: the text, reason: LOCOPS or OPERWALL
};

/// The fields of one notice, cut to the client-record sizes. Nicks are cut
/// to the dialect's length: HYBRID7_NICK_LEN in the hybrid 6/7 and ratbox
/// dialect, CLIENT_NICK_LEN (as hybrid 8 allows) in the hybrid 8 one.
struct parsed_notice {
    notice_event event = notice_event::ignored;
    std::string nick;        // by dialect (above)
    std::string uid;         // CLIENT_UID_LEN; the server's client id, where the notice gives it
    std::string user;        // CLIENT_USER_LEN
    std::string host;        // CLIENT_HOST_LEN
    std::string ip;          // IP_TEXT_MAX
    std::string class_name;  // CLIENT_CLASS_LEN
    std::string gecos;       // CLIENT_GECOS_LEN
    std::string old_nick;    // by dialect (above)
    std::string who;         // the oper, requester or killer
    std::string server;
    std::string detail;
    std::string reason;
    char letter = 0;
};

/// One notice as its rule sees it.
struct notice_match {
    std::string_view text;   // the whole notice, the prefix removed
    std::string_view entry;  // the table entry it begins with; empty when none
    const server_kind& server;
    std::size_t nick_length;  // nicks are cut to the dialect's length

    /// The text after the table entry.
    std::string_view rest() const { return text.substr(entry.size()); }
};

/// Parses one notice (after the kind or substring that selected the rule);
/// false when a required separator is missing.
using notice_parser = bool (*)(const notice_match& notice, parsed_notice& out);

/// A rule chosen when the text contains `needle` anywhere.
struct substring_rule {
    std::string_view needle;
    notice_parser parse;
};

/// The parser of one notice kind.
struct kind_rule {
    notice_kind kind;
    notice_parser parse;
};

/// True when every kind in `table` has a parser in `kinds`. Each dialect's
/// file static_asserts it over its constexpr tables, so a kind without a
/// parser is a build error rather than a notice silently ignored.
constexpr bool every_kind_parsed(std::span<const notice_entry> table, std::span<const kind_rule> kinds) {
    for (const notice_entry& entry : table) {
        bool found = false;
        for (const kind_rule& rule : kinds) found = found || (rule.kind == entry.kind && rule.parse != nullptr);
        if (!found) return false;
    }
    return true;
}

/// One server dialect: its prefix, its notice table, the substring rules
/// checked before the kind (first found decides) and a parser per kind.
/// A notice that begins with a table entry no nickname can begin with (the
/// server's own words) goes to its kind's parser at once: the substring
/// rules would otherwise look into a gecos or a quit reason.
struct notice_dialect {
    std::string_view name;
    std::string_view prefix;  // skipped when present, compared ignoring case
    std::span<const notice_entry> table;
    std::span<const substring_rule> substrings;
    std::span<const kind_rule> kinds;
    std::size_t nick_length = HYBRID7_NICK_LEN;
};

/// The dialect of the hybrid 6/7 and ratbox servers.
extern const notice_dialect hybrid_dialect;

/// The dialect of the hybrid 8 servers.
extern const notice_dialect hybrid8_dialect;

/// The dialect that fits the server the monitor is linked to.
const notice_dialect& dialect_for(const server_kind& kind);

/// The first entry of the dialect's table that `text` begins with, none
/// when it begins with none.
const notice_entry* matching_entry(const notice_dialect& dialect, std::string_view text);

/// The kind of `text` by the dialect's table: the first entry it begins
/// with, NOTICE_IGNORE when none.
notice_kind classify_notice(const notice_dialect& dialect, std::string_view text);

/// Whether a notice that begins with a nickname (an oper's rehash, k-line
/// or kill) can also begin with `entry`: a single word of nickname
/// characters can, words with a space or a colon inside cannot.
bool nickname_could_begin(std::string_view entry);

/// The meaning of one notice text (the prefix not yet removed), or none
/// when it is malformed. Changes nothing.
std::optional<parsed_notice> parse_notice(const notice_dialect& dialect, std::string_view text,
                                          const server_kind& kind);

/// Acts on one parsed notice.
void apply_notice(const parsed_notice& notice);

/// The NOTICE hook: analyses the notices of the monitored server itself.
void onservnotice(std::string_view source, std::string_view text);

/// Puts the analysis on the NOTICE chain, once however often it is called.
void register_notice_analysis();

/// Remembers a `.testline` request; false when one is already pending.
bool set_pending_testline(const connection& requester, std::string_view mask);

/// The chat of the pending testline while it is still open, else nullptr
/// (a request whose chat has closed is forgotten).
connection* testline_requester();

/// Forgets the pending testline.
void clear_pending_testline();
