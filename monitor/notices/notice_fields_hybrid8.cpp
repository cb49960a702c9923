// Field rules of the hybrid 8 notices whose shape differs from the 6/7
// one: the client as nick[user@host], the operator block in braces, the
// client id that ends a connect notice. Each fills a `parsed_notice` and
// returns false when a required separator is missing; none changes state.
#include "monitor/notices/notice_fields_hybrid8.hpp"

#include "monitor/clients/userhost_split.hpp"
#include "monitor/core/text_fields.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/notices/notice_fields_hybrid.hpp"
#include "monitor/notices/notice_text.hpp"

using namespace notice_text;

namespace {

constexpr std::string_view LOCOPS_LABEL = "LOCOPS";
constexpr std::string_view OPERWALL_LABEL = "OPERWALL";

/// Copies the client fields of a split into the record, bounded.
bool take_userhost(const userhost_parts& split, parsed_notice& out) {
    if (!split.ok) return false;
    out.user = bounded(split.user, CLIENT_USER_LEN);
    out.host = bounded(split.host, CLIENT_HOST_LEN);
    return true;
}

/// A "nick[user@host]" token at the start of `text`: the nickname up to the
/// first "[" (required), user and host from the bracket (required); returns
/// what follows the closing bracket.
std::optional<std::string_view> nick_bracket_client(std::string_view text, parsed_notice& out) {
    const auto open = text.find('[');
    if (open == npos || open == 0 || text.substr(0, open).find(' ') != npos) return std::nullopt;
    const auto split = split_userhost(text.substr(open));
    if (!take_userhost(split, out)) return std::nullopt;
    out.nick = bounded(text.substr(0, open), CLIENT_NICK_LEN);
    return split.rest;
}

/// Between an entry and the first field of most notices.
constexpr std::string_view SPACE = " ";

/// "Possible Flooder nick[user@host] on server target: target", the
/// client right after the entry.
bool flooder_fields(const notice_match& m, parsed_notice& out) {
    const auto after = nick_bracket_client(m.rest(), out);
    if (!after) return false;
    constexpr std::string_view on = " on ";
    if (!after->starts_with(on)) return false;
    const auto server = word(after->substr(on.size()));
    if (!server) return false;
    constexpr std::string_view target = "target: ";
    if (!server->after.starts_with(target)) return false;
    out.server = server->word;
    out.detail = server->after.substr(target.size());
    return true;
}

/// "*** LocOps -- from nick: text" and "*** Global -- from nick: text".
template <const std::string_view& label>
bool oper_message(const notice_match& m, parsed_notice& out) {
    const std::string_view rest = m.rest();
    const auto colon = rest.find(": ");
    if (colon == npos || colon == 0) return false;
    out.event = notice_event::oper_message;
    out.who = rest.substr(0, colon);
    out.detail = rest.substr(colon + 2);
    out.reason = label;
    return true;
}

}  // namespace

namespace hybrid8_fields {

/// "Client exiting: nick (user@host) [ip] [reason]": the address is the
/// first bracket after the user@host, since reasons may hold brackets.
bool client_exit(const notice_match& m, parsed_notice& out) {
    const auto nick = word(m.rest());
    if (!nick) return false;
    const auto split = split_userhost(nick->after);
    if (!take_userhost(split, out)) return false;
    const auto ip = between(split.rest, '[', ']');
    if (!ip) return false;
    out.event = notice_event::client_exit;
    out.nick = bounded(nick->word, CLIENT_NICK_LEN);
    out.ip = bounded(*ip, IP_TEXT_MAX);
    return true;
}

/// "Client connecting: nick (user@host) [ip] {class} [gecos] <UID>": the
/// hybrid 7 fields, and the client id that ends the notice.
bool client_connect(const notice_match& m, parsed_notice& out) {
    if (!hybrid_fields::client_connect(m, out)) return false;
    if (m.text.ends_with('>')) {
        const auto open = m.text.rfind(" <");
        if (open != npos && m.text.rfind(']') < open)
            out.uid = bounded(m.text.substr(open + 2, m.text.size() - open - 3), CLIENT_UID_LEN);
    }
    return true;
}

bool flooder(const notice_match& m, parsed_notice& out) {
    out.event = notice_event::flooder;
    return flooder_fields(m, out);
}

bool join_flooder(const notice_match& m, parsed_notice& out) {
    out.event = notice_event::join_flooder;
    return flooder_fields(m, out);
}

/// "Rejecting client connection from nick[user@host]: reason": too many
/// connections count as TOO_MANY rejections, unauthorised clients go to
/// the failures list, other reasons are ignored.
bool rejecting(const notice_match& m, parsed_notice& out) {
    const std::string_view client = m.rest();
    const auto after = nick_bracket_client(client, out);
    if (!after || !after->starts_with(": ")) return false;
    const auto reason = after->substr(2);
    if (reason.starts_with("too many connections on IP")) {
        out.event = notice_event::rejection;
        // Only the client: these notices carry no address.
        out.detail = client.substr(0, client.size() - after->size());
        out.reason = "Too many on IP";
    } else if (reason.starts_with("not authorized")) {
        out.event = notice_event::unauthorized;
    } else {
        out.event = notice_event::ignored;
    }
    return true;
}

/// "X-line Rejecting [gecos] [reason], user nick[user@host] [ip]".
bool xline(const notice_match& m, parsed_notice& out) {
    constexpr std::string_view marker = ", user ";
    const auto at = m.rest().rfind(marker);
    if (at == npos) return false;
    const auto client = m.rest().substr(at + marker.size());
    parsed_notice check;
    if (!nick_bracket_client(client, check)) return false;
    out.event = notice_event::rejection;
    out.detail = client;
    out.reason = "X-Line rejections";
    return true;
}

/// "Invalid username: nick (user@host)": the space before the bracket is
/// dropped so the rejection tracker reads nick(user@host).
bool invalid_user(const notice_match& m, parsed_notice& out) {
    const auto rest = from(m.rest(), SPACE.size());
    if (!rest) return false;
    const auto nick = word(*rest);
    if (!nick || !nick->after.starts_with('(')) return false;
    out.event = notice_event::rejection;
    out.detail = std::string(nick->word) + std::string(nick->after);
    out.reason = "Invalid user@host";
    return true;
}

/// "Forbidding reserved channel #c from user nick[user@host]".
bool reserved_channel(const notice_match& m, parsed_notice& out) {
    const auto channel = word(m.rest());
    if (!channel || channel->word.empty()) return false;
    constexpr std::string_view from_user = "from user ";
    if (!channel->after.starts_with(from_user)) return false;
    if (!nick_bracket_client(channel->after.substr(from_user.size()), out)) return false;
    out.event = notice_event::jupe_join;
    out.detail = channel->word;
    return true;
}

/// "Failed OPER attempt as block by nick[user@host] - reason": reported as
/// the older servers' notice is, the client first ("nick (user@host)"),
/// then the operator block tried and the reason.
bool failed_oper(const notice_match& m, parsed_notice& out) {
    constexpr std::string_view as_word = " as ";
    constexpr std::string_view by_word = " by ";
    const std::string_view rest = m.rest();
    if (!rest.starts_with(as_word)) return hybrid_fields::failed_oper(m, out);  // the older shape
    const auto by = rest.find(by_word, as_word.size());
    if (by == npos) return false;
    const std::string_view block = rest.substr(as_word.size(), by - as_word.size());
    parsed_notice client;
    const auto after = nick_bracket_client(rest.substr(by + by_word.size()), client);
    if (!after) return false;
    out.event = notice_event::failed_oper;
    out.who = client.nick;
    out.detail = "(" + client.user + "@" + client.host + ") as " + std::string(block) + std::string(*after);
    return true;
}

/// "nick!user@host{block} is now an operator": the new-operator report
/// with "nick (user@host)" and the operator block.
bool oper_up(const notice_match& m, parsed_notice& out) {
    const auto first = word(m.text);
    if (!first) return false;
    std::string_view who = first->word;
    std::string_view block;
    if (const auto brace = who.find('{'); brace != npos) {
        block = who.substr(brace);
        who = who.substr(0, brace);
    }
    const auto bang = who.find('!');
    if (bang == npos) return false;
    out.event = notice_event::oper_up;
    out.who = std::string(who.substr(0, bang)) + " (" + std::string(who.substr(bang + 1)) + ")";
    out.detail = block;
    if (const auto at = who.find('@', bang); at != npos) {
        out.nick = bounded(who.substr(0, bang), CLIENT_NICK_LEN);
        out.user = bounded(who.substr(bang + 1, at - bang - 1), CLIENT_USER_LEN);
        out.host = bounded(who.substr(at + 1), CLIENT_HOST_LEN);
    }
    return true;
}

/// "Received KILL message for nick!user@host[server]. From killer ...":
/// the victim is cut at "!".
bool kill(const notice_match& m, parsed_notice& out) {
    if (!hybrid_fields::kill(m, out)) return false;
    const auto victim = last_word(m.text.substr(0, m.text.find(". From")));
    out.nick = bounded(victim.substr(0, victim.find('!')), m.nick_length);
    return !out.nick.empty();
}

/// "nick!user@host{block} is rehashing ...": the report names the nick.
bool rehash(const notice_match& m, parsed_notice& out) {
    if (!hybrid_fields::rehash(m, out)) return false;
    out.who = out.who.substr(0, out.who.find('!'));
    return true;
}

/// "Temporary K-line for [mask] expired" (and D-line): to the k-line
/// audience; anything else of that start is ignored.
bool expired(const notice_match& m, parsed_notice& out) {
    if (!m.text.ends_with("] expired")) {
        out.event = notice_event::ignored;
        return true;
    }
    return hybrid_fields::kline_change(m, out);
}

bool locops_message(const notice_match& m, parsed_notice& out) { return oper_message<LOCOPS_LABEL>(m, out); }

bool operwall_message(const notice_match& m, parsed_notice& out) { return oper_message<OPERWALL_LABEL>(m, out); }

}  // namespace hybrid8_fields
