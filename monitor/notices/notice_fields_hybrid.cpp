// Field rules of the hybrid 6/7 and ratbox notices. A kind's rule reads on
// from the end of its table entry, naming the words it skips after it; the
// substring rules read the whole text (after the "*** Notice -- " prefix).
#include "monitor/notices/notice_fields_hybrid.hpp"

#include "monitor/notices/notice_text.hpp"
#include "monitor/clients/userhost_split.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/core/field_widths.hpp"

using namespace notice_text;

namespace {

/// Copies the client fields of a split into the record, bounded.
bool take_userhost(const userhost_parts& split, parsed_notice& out) {
    if (!split.ok) return false;
    out.user = bounded(split.user, CLIENT_USER_LEN);
    out.host = bounded(split.host, CLIENT_HOST_LEN);
    return true;
}

/// The text after the table entry of `m` and the `skipped` characters
/// that follow the entry in the notice; none when it is shorter.
std::optional<std::string_view> after_entry(const notice_match& m, std::size_t skipped) {
    // The skipped characters are counted, never compared: callers pass the length of the wording
    // they expect there.
    return from(m.rest(), skipped);
}

/// The word after the table entry and `skipped` characters (required: the
/// space that ends it), and what follows that space.
std::optional<word_split> word_after_entry(const notice_match& m, std::size_t skipped) {
    const auto rest = after_entry(m, skipped);
    if (!rest) return std::nullopt;
    return word(*rest);
}

/// The nickname before the first space (required) into `who`.
bool leading_nick(std::string_view text, parsed_notice& out) {
    const auto w = word(text);
    if (!w) return false;
    out.who = w->word;
    return true;
}

/// A rejection: the client text after the entry and `skipped` characters,
/// with its reason.
bool rejection_after(const notice_match& m, std::size_t skipped, std::string_view reason,
                     parsed_notice& out) {
    // The length is checked before anything is written, so a notice that is too short leaves the
    // record alone. The client text goes into `detail` whole; it is not split into nick, user and
    // host here.
    const auto rest = after_entry(m, skipped);
    if (!rest) return false;
    out.event = notice_event::rejection;
    out.detail = *rest;
    out.reason = reason;
    return true;
}

/// Between an entry and the first field of most notices.
constexpr std::string_view SPACE = " ";

/// The nick, bracketed user@host, server and target of the two flooder
/// notices, whose client begins after the entry and a space. The user@host
/// token ends at the next space, or with `bracket_end` at the next "]";
/// the server name follows " on ".
bool flooder_fields(const notice_match& m, bool bracket_end, parsed_notice& out) {
    // Fields are stored as they are found, so a false return can leave the nick, server or target
    // already set.
    const auto n = word_after_entry(m, SPACE.size());
    if (!n) return false;
    out.nick = bounded(n->word, m.nick_length);
    std::string_view token;
    std::optional<std::string_view> server_part;
    if (bracket_end) {
        const auto close = n->after.find(']');
        if (close == npos) return false;
        token = n->after.substr(0, close + 1);
        // Skips the "]" and the four characters of " on ": in "[u@h] on irc.a" the bracket is at 4
        // and the server name starts at 9.
        server_part = from(n->after, close + 5);
    } else {
        const auto t = word(n->after);
        if (!t) return false;
        token = t->word;
        // Here the space that ended the token is itself the first character of " on ", so 4 is
        // enough: in "[u@h] on irc.a" the space is at 5 and the name again starts at 9.
        server_part = from(n->after, t->space + 4);
    }
    if (!server_part) return false;
    const auto s = word(*server_part);
    if (!s) return false;
    out.server = s->word;
    // The target is optional. Nine characters are skipped, counting the space that ends the server
    // name; a notice shorter than that still succeeds, without a detail.
    if (const auto target = from(*server_part, s->space + 9)) out.detail = *target;
    return take_userhost(split_userhost(token), out);
}

}  // namespace

namespace hybrid_fields {

// Takes what stands between the last "[" and the last "]", so earlier bracketed text is passed
// over: "[a] [b]" gives "b". A last "]" that comes before the last "[" is refused, as the length
// of the substring would wrap around.
bool testline_class(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    const auto open = text.rfind('[');
    if (open == npos) return false;
    const auto close = text.rfind(']');
    if (close == npos || close < open) return false;
    out.event = notice_event::testline_class;
    out.detail = text.substr(open + 1, close - open - 1);
    return true;
}

// The reason runs from "pass [" to the first "]" after it: "pass [no bots] x" gives "no bots".
bool testline_klined(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    constexpr std::string_view marker = "pass [";
    const auto at = text.find(marker);
    if (at == npos) return false;
    const auto reason = text.substr(at + marker.size());
    const auto close = reason.find(']');
    if (close == npos) return false;
    out.event = notice_event::testline_klined;
    out.reason = reason.substr(0, close);
    return true;
}

bool oper_up(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    out.event = notice_event::oper_up;
    // `who` is the first two words, nick and user@host together; when there is no second space,
    // the npos makes it the whole text. The separate nick, user and host are an extra: if the
    // split fails they stay unset and the notice still counts as an oper-up.
    const auto first = text.find(' ');
    const auto second = first == npos ? npos : text.find(' ', first + 1);
    out.who = text.substr(0, second);
    out.detail = last_word(text);
    // "nick (user@host)": the client the tables then know as an operator.
    if (first != npos && take_userhost(split_userhost(text.substr(first + 1)), out))
        out.nick = bounded(text.substr(0, first), CLIENT_NICK_LEN);
    return true;
}

bool kline_change(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    out.event = notice_event::kline_change;
    out.detail = text;
    return true;
}

// Reads requester, server, user@host and reason from left to right, stepping over the fixed
// wording by its length. The event, requester, server and reason are stored only after the last
// check, but user and host are already in the record when the closing "]" turns out to be missing.
bool gline_request(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    const auto requester = word(text);
    if (!requester) return false;
    const auto server_part = from(requester->after, 3);
    if (!server_part) return false;
    const auto server = word(*server_part);
    if (!server) return false;
    // 25 counts the space that ends the server name and the 24 characters after it.
    const auto part = from(*server_part, server->space + 25);
    if (!part) return false;
    const auto space = part->find(' ');
    if (space == npos) return false;
    // Steps over the space and the character that opens the reason: with "u@h [spam] x" the space
    // is at 3, the reason starts at 5, and the first "]" after that leaves "spam".
    const auto reason = from(*part, space + 2);
    if (!reason) return false;
    if (!take_userhost(split_userhost(*part), out)) return false;
    const auto close = reason->find(']');
    if (close == npos) return false;
    out.event = notice_event::gline_request;
    out.who = requester->word;
    out.server = server->word;
    out.reason = reason->substr(0, close);
    return true;
}

bool gline_trigger(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    const auto requester = word(text);
    if (!requester) return false;
    constexpr std::string_view marker = "has triggered";
    const auto at = requester->after.find(marker);
    if (at == npos) return false;
    // 24 is the 13 characters of the marker plus 11 more, after which the user@host begins.
    const auto part = from(requester->after, at + 24);
    if (!part) return false;
    // The reason is looked for from the end, because the user@host before it may be bracketed too:
    // "[u@h] [spam]" gives "spam".
    const auto open = part->rfind('[');
    if (open == npos) return false;
    const auto reason = part->substr(open + 1);
    if (!take_userhost(split_userhost(*part), out)) return false;
    const auto close = reason.rfind(']');
    if (close == npos) return false;
    out.event = notice_event::gline_trigger;
    out.who = requester->word;
    out.reason = reason.substr(0, close);
    return true;
}

bool rehash(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    const auto w = word(text);
    if (!w) return false;
    out.who = w->word;
    // `after` starts behind the space that ended the nick, so " DNS" needs at least one more word
    // in between: "bob is rehashing DNS" is a DNS rehash, while "bob DNS" counts as a rehash of
    // the configuration.
    out.event = w->after.find(" DNS") != npos ? notice_event::rehash_dns : notice_event::rehash_config;
    return true;
}

bool clear_temp_klines(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    // The event is set before the nick is looked for, so it stays in the record even when this
    // returns false. The next two rules work the same way.
    out.event = notice_event::clear_temp_klines;
    return leading_nick(text, out);
}

bool clear_glines(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    out.event = notice_event::clear_glines;
    return leading_nick(text, out);
}

bool garbage_collecting(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    out.event = notice_event::garbage_collecting;
    return leading_nick(text, out);
}

// Works outward from ". From": the victim is the last word before it, and killer, path and reason
// follow it. For "for bob. From op Path: a!b (bad (very))" the victim is "bob", the killer "op"
// and the reason "bad (very)".
bool kill(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    constexpr std::string_view marker = ". From";
    const auto at = text.find(marker);
    if (at == npos) return false;
    const auto before = text.substr(0, at);
    const auto victim = last_word(before);
    if (victim.empty()) return false;
    // 7 is the six characters of ". From" and the space after it.
    const auto killer_part = from(text, at + 7);
    if (!killer_part) return false;
    const auto killer = word(*killer_part);
    if (!killer) return false;
    const auto path = from(killer->after, 6);
    if (!path) return false;
    const auto path_word = word(*path);
    if (!path_word) return false;
    // Skips the space after the path and the opening parenthesis. The reason then ends at the last
    // ")", so parentheses inside it are kept.
    const auto reason = from(*path, path_word->space + 2);
    if (!reason) return false;
    const auto close = reason->rfind(')');
    if (close == npos) return false;
    // Kills by servers (collisions and the like) are not worth a report.
    out.event = killer->word.find('.') != npos ? notice_event::ignored : notice_event::kill;
    out.nick = bounded(victim, m.nick_length);
    out.who = killer->word;
    out.reason = reason->substr(0, close);
    return true;
}

bool client_connect(const notice_match& m, parsed_notice& out) {
    const auto n = word(m.rest());
    if (!n) return false;
    const auto split = split_userhost(n->after);
    if (!take_userhost(split, out)) return false;
    const auto ip_open = split.rest.find('[');
    if (ip_open == npos) return false;
    const auto ip_close = split.rest.find(']', ip_open + 1);
    if (ip_close == npos) return false;
    const auto after_ip = split.rest.substr(ip_close + 1);
    const auto class_open = after_ip.find('{');
    if (class_open == npos) return false;
    const auto class_close = after_ip.find('}', class_open + 1);
    if (class_close == npos) return false;
    if (m.server.hybrid && m.server.version > 6) {
        // The gecos runs to the last "]", so one holding brackets stays whole.
        const auto gecos = from(after_ip, class_close + 3);
        if (!gecos) return false;
        const auto end = gecos->rfind(']');
        if (end == npos) return false;
        out.gecos = bounded(gecos->substr(0, end), CLIENT_GECOS_LEN);
    }
    out.event = notice_event::client_connect;
    out.nick = bounded(n->word, m.nick_length);
    out.ip = bounded(split.rest.substr(ip_open + 1, ip_close - ip_open - 1), IP_TEXT_MAX);
    out.class_name = bounded(after_ip.substr(class_open + 1, class_close - class_open - 1), CLIENT_CLASS_LEN);
    return true;
}

bool client_exit(const notice_match& m, parsed_notice& out) {
    const auto n = word(m.rest());
    if (!n) return false;
    const auto split = split_userhost(n->after);
    if (!take_userhost(split, out)) return false;
    const auto ip_open = split.rest.rfind('[');
    if (ip_open == npos) return false;
    const auto ip_close = split.rest.find(']', ip_open + 1);
    if (ip_close == npos) return false;
    out.event = notice_event::client_exit;
    out.nick = bounded(n->word, m.nick_length);
    out.ip = bounded(split.rest.substr(ip_open + 1, ip_close - ip_open - 1), IP_TEXT_MAX);
    return true;
}

bool unauthorized(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    const auto bracket = text.find('[');
    if (bracket == npos) return false;
    // The client is the word around the first "[": from the last space before it to the next space
    // after it. In "from bob[u@h] on x" the bracket is at 8 and the space at 4, which gives
    // "bob[u@h]". The record receives the user and host but not the nick.
    const auto space = text.rfind(' ', bracket);
    if (space == npos) return false;
    const auto token = word(text.substr(space + 1));
    if (!token) return false;
    std::string nick(token->word);
    UserEntry client{};
    split_nick_userhost(nick, client);
    out.event = notice_event::unauthorized;
    out.user = client.user.view();
    out.host = client.host.view();
    return true;
}

bool nick_change(const notice_match& m, parsed_notice& out) {
    // "Nick change: From old to new [user@host]"
    constexpr std::string_view from_word = " From ";
    constexpr std::string_view to_word = "to ";
    const auto old_nick = word_after_entry(m, from_word.size());
    if (!old_nick) return false;
    const auto new_part = from(old_nick->after, to_word.size());
    if (!new_part) return false;
    const auto new_nick = word(*new_part);
    if (!new_nick) return false;
    const auto userhost = from(*new_part, new_nick->space + 2);
    if (!userhost) return false;
    const auto close = userhost->rfind(']');
    if (close == npos) return false;
    const auto uh = userhost->substr(0, close);
    const auto at = uh.find('@');
    if (at == npos) return false;
    out.event = notice_event::nick_change;
    out.old_nick = bounded(old_nick->word, m.nick_length);
    out.nick = bounded(new_nick->word, m.nick_length);
    out.user = bounded(uh.substr(0, at), CLIENT_USER_LEN);
    out.host = bounded(uh.substr(at + 1), CLIENT_HOST_LEN);
    return true;
}

bool links(const notice_match& m, parsed_notice& out) {
    // The last "requested by" is the server's: the mask quoted before it
    // ("LINKS 'mask' requested by") is the client's own text.
    constexpr std::string_view requested_by = "requested by";
    const auto at = m.text.rfind(requested_by);
    if (at == npos) return false;
    const auto rest = from(m.text, at + requested_by.size() + SPACE.size());
    if (!rest) return false;
    const auto n = word(*rest);
    if (!n) return false;
    if (!take_userhost(split_userhost(n->after), out)) return false;
    out.event = notice_event::links;
    out.nick = bounded(n->word, m.nick_length);
    return true;
}

bool stats(const notice_match& m, parsed_notice& out) {
    // "STATS p requested by nick (user@host) ...": the letter follows the
    // entry, the server's words follow the letter. Read at those places
    // only: a client named STATS shapes the rest of other notices (its
    // "/whois" notice names its user and host).
    constexpr std::string_view requested_by = " requested by ";
    const std::string_view letter = m.rest();
    if (letter.empty() || letter.substr(1, requested_by.size()) != requested_by) return false;
    const auto rest = from(letter, 1 + requested_by.size());
    if (!rest) return false;
    out.event = notice_event::stats;
    out.letter = letter.front();
    if (const auto n = word(*rest)) {
        out.nick = bounded(n->word, m.nick_length);
        auto userhost = n->after;
        if (!userhost.empty() && userhost.front() == '(') userhost.remove_prefix(1);
        out.detail = userhost.substr(0, userhost.find(')'));
    } else {
        out.nick = bounded(*rest, m.nick_length);
    }
    return true;
}

// The match of the table entry says it all: no field is read, so the rule cannot fail.
bool signal(const notice_match&, parsed_notice& out) {
    out.event = notice_event::signal;
    return true;
}

bool link_with(const notice_match& m, parsed_notice& out) {
    const auto rest = after_entry(m, SPACE.size());
    if (!rest) return false;
    out.event = notice_event::link_with;
    out.detail = *rest;
    return true;
}

bool squit(const notice_match& m, parsed_notice& out) {
    // "Received SQUIT server from source"
    constexpr std::string_view from_word = "from ";
    // For "irc.a from irc.b" the server is "irc.a"; five characters are then skipped for "from ",
    // and the detail is all the remaining text, "irc.b".
    const auto s = word_after_entry(m, SPACE.size());
    if (!s) return false;
    const auto source = from(s->after, from_word.size());
    if (!source) return false;
    out.event = notice_event::squit;
    out.server = s->word;
    out.detail = *source;
    return true;
}

bool motd(const notice_match& m, parsed_notice& out) {
    const auto rest = after_entry(m, SPACE.size());
    if (!rest) return false;
    out.event = notice_event::motd;
    out.detail = *rest;
    return true;
}

bool flooder(const notice_match& m, parsed_notice& out) {
    // Set before the fields are read, so the event stays in the record when flooder_fields returns
    // false.
    out.event = notice_event::flooder;
    return flooder_fields(m, false, out);
}

// One table entry serves several notices that begin alike: the client is read first, and the
// wording after it decides the event. Other wordings succeed as ignored, with nick, user and host
// filled in all the same.
bool user(const notice_match& m, parsed_notice& out) {
    const auto n = word_after_entry(m, SPACE.size());
    if (!n) return false;
    const auto token = word(n->after);
    if (!token) return false;
    if (!take_userhost(split_userhost(token->word), out)) return false;
    out.nick = bounded(n->word, m.nick_length);
    const auto rest = token->after;
    if (rest.find("attempting to join locally juped channel") != npos) {
        // The channel is the last word. A text that ends in a space has no last word and is
        // refused, though the client is already stored by then.
        const auto space = rest.rfind(' ');
        if (space == npos || space + 1 == rest.size()) return false;
        out.event = notice_event::jupe_join;
        out.detail = rest.substr(space + 1);
    } else if (rest.find("possible spambot") != npos) {
        out.event = notice_event::spambot;
    } else {
        out.event = notice_event::ignored;
    }
    return true;
}

bool iline_full(const notice_match& m, parsed_notice& out) {
    // "I-line is full for nick[user@host] ..."
    constexpr std::string_view for_word = " for ";
    return rejection_after(m, for_word.size(), "I line full", out);
}

bool too_many(const notice_match& m, parsed_notice& out) {
    return rejection_after(m, SPACE.size(), "Too many on IP", out);
}

bool xline(const notice_match& m, parsed_notice& out) {
    // "X-line Rejecting [gecos] ...": the client is the last word.
    constexpr std::string_view gecos_open = " [";
    const auto rest = after_entry(m, gecos_open.size());
    if (!rest) return false;
    // The gecos may hold spaces, so the client is looked for from the end: "Bad Bot] bob[u@h]"
    // gives "bob[u@h]". A trailing space leaves no client and the notice is refused.
    const auto space = rest->rfind(' ');
    if (space == npos || space + 1 == rest->size()) return false;
    out.event = notice_event::rejection;
    out.detail = rest->substr(space + 1);
    out.reason = "X-Line rejections";
    return true;
}

bool invalid_user(const notice_match& m, parsed_notice& out) {
    return rejection_after(m, SPACE.size(), "Invalid user@host", out);
}

bool quarantine(const notice_match& m, parsed_notice& out) {
    // The server puts three characters between the entry and the client.
    constexpr std::size_t before_client = 3;
    return rejection_after(m, before_client, "Quarantined nick", out);
}

bool banned(const notice_match&, parsed_notice& out) {
    out.event = notice_event::banned;
    return true;
}

bool drone(const notice_match& m, parsed_notice& out) {
    out.event = notice_event::drone;
    // The token ends at the next "]" and not at the next space, so a space inside the brackets
    // does not cut it short.
    return flooder_fields(m, true, out);
}

bool server(const notice_match& m, parsed_notice& out) {
    // "Server name split from uplink", "Server name being introduced by introducer"
    constexpr std::string_view split_from = "split from ";
    constexpr std::string_view introduced_by = "being introduced by ";
    // The server's words follow the name: a client named "Server" shapes
    // what stands after its own name in other notices.
    const auto rest = after_entry(m, SPACE.size());
    if (!rest) return false;
    const auto s = word(*rest);
    const bool split = s && s->after.starts_with(split_from);
    if (!split && !(s && s->after.starts_with(introduced_by))) {
        out.event = notice_event::ignored;
        return true;
    }
    const auto other = from(s->after, (split ? split_from : introduced_by).size());
    if (!other) return false;
    out.event = split ? notice_event::server_split : notice_event::server_introduced;
    out.server = s->word;
    out.detail = *other;
    return true;
}

bool failed_oper(const notice_match& m, parsed_notice& out) {
    // "Failed OPER attempt by nick rest"
    constexpr std::string_view by_word = " by ";
    // A space must follow the nick, so a notice that ends with the nick is refused.
    const auto n = word_after_entry(m, by_word.size());
    if (!n) return false;
    out.event = notice_event::failed_oper;
    out.who = n->word;
    out.detail = n->after;
    return true;
}

bool info(const notice_match& m, parsed_notice& out) {
    const auto n = word_after_entry(m, SPACE.size());
    if (!n) return false;
    // Skips the opening parenthesis: "(u@h) x" becomes "u@h) x", and the first ")" ends it. The
    // user@host is kept as one text in `detail`, not split into user and host.
    const auto userhost = from(n->after, 1);
    if (!userhost) return false;
    const auto close = userhost->find(')');
    if (close == npos) return false;
    out.event = notice_event::info;
    out.who = n->word;
    out.detail = userhost->substr(0, close);
    return true;
}

bool no_aconf(const notice_match&, parsed_notice& out) {
    out.event = notice_event::no_aconf;
    return true;
}

bool active(const notice_match& m, parsed_notice& out) {
    const std::string_view text = m.text;
    // The detail is the last word of the whole text; a text without a space, or one that ends in a
    // space, is refused.
    const auto space = text.rfind(' ');
    if (space == npos || space + 1 == text.size()) return false;
    out.event = notice_event::active;
    out.detail = text.substr(space + 1);
    return true;
}

// Returns true, so the notice counts as recognised; the event marks it as one to ignore.
bool ignore(const notice_match&, parsed_notice& out) {
    out.event = notice_event::ignored;
    return true;
}

}  // namespace hybrid_fields
