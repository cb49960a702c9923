// The notices of the hybrid 8 servers, as data: the notice table, the
// substring rules checked before the kind, and the parser of every kind.
// Where a notice keeps the hybrid 7 shape its field rule is reused; the
// rules here read the shapes hybrid 8 changed. Nicks are kept up to 30
// characters, as these servers allow (the dialect's nick length).
#include "monitor/notices/notice_fields_hybrid.hpp"
#include "monitor/notices/notice_text.hpp"
#include "monitor/clients/userhost_split.hpp"
#include "monitor/irc/address.hpp"
#include "monitor/irc/nick_length.hpp"
#include "monitor/core/text_fields.hpp"

using namespace notice_text;

namespace {

/// Copies the client fields of a split into the record, bounded.
bool take_userhost(const userhost_parts& split, parsed_notice& out) {
    if (!split.ok) return false;
    out.user = bounded(split.user, 12);
    out.host = bounded(split.host, 79);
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

bool flooder(const notice_match& m, parsed_notice& out) {
    out.event = notice_event::flooder;
    return flooder_fields(m, out);
}

constexpr std::string_view JOIN_FLOODER_PREFIX = "Possible Join Flooder ";
constexpr std::string_view REJECTING_PREFIX = "Rejecting client connection from ";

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
        out.user = bounded(who.substr(bang + 1, at - bang - 1), 12);
        out.host = bounded(who.substr(at + 1), 79);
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

constexpr std::string_view LOCOPS_PREFIX = "*** LocOps -- from ";
constexpr std::string_view GLOBAL_PREFIX = "*** Global -- from ";
constexpr std::string_view LOCOPS_LABEL = "LOCOPS";
constexpr std::string_view OPERWALL_LABEL = "OPERWALL";

enum : int {
    // Kinds of this dialect only; they follow the shared codes.
    NOTICE_JOIN_FLOODER = 100,
    NOTICE_REJECTING = 101,
    NOTICE_RESERVED_CHANNEL = 102,
    NOTICE_LOCOPS = 103,
    NOTICE_GLOBAL = 104,
    NOTICE_EXPIRED = 105,
};

constexpr notice_kind kind_of(int code) { return static_cast<notice_kind>(code); }

constexpr notice_entry hybrid8_table[] = {
    {"Client connecting: ", NOTICE_CONNECT},
    {"Client exiting: ", NOTICE_EXIT},
    {"Nick change:", NOTICE_NICK_CHANGE},
    {"LINKS ", NOTICE_LINKS},
    {"STATS ", NOTICE_STATS},
    {"Got signal", NOTICE_SIGNAL},
    {"Link with", NOTICE_LINK_WITH},
    {"Received SQUIT", NOTICE_SQUIT},
    {"MOTD requested by", NOTICE_MOTD},
    {"INFO requested by", NOTICE_INFO},
    {"Possible Flooder ", NOTICE_FLOODER},
    {JOIN_FLOODER_PREFIX, kind_of(NOTICE_JOIN_FLOODER)},
    {"User count off by", NOTICE_IGNORE},
    {"User", NOTICE_USER},
    {REJECTING_PREFIX, kind_of(NOTICE_REJECTING)},
    {"*** Banned: ", NOTICE_BANNED},
    {"X-line Rejecting", NOTICE_XLINE},
    {"Invalid username:", NOTICE_INVALID_USER},
    {"Forbidding reserved channel ", kind_of(NOTICE_RESERVED_CHANNEL)},
    {"Server", NOTICE_SERVER},
    {"Failed OPER attempt", NOTICE_FAILED_OPER},
    {"K-line active for", NOTICE_ACTIVE},
    {"D-line active for", NOTICE_ACTIVE},
    {"Temporary K-line for [", kind_of(NOTICE_EXPIRED)},
    {"Temporary D-line for [", kind_of(NOTICE_EXPIRED)},
    {LOCOPS_PREFIX, kind_of(NOTICE_LOCOPS)},
    {GLOBAL_PREFIX, kind_of(NOTICE_GLOBAL)},
};

/// "Temporary K-line for [mask] expired" (and D-line): to the k-line
/// audience; anything else of that start is ignored.
bool expired(const notice_match& m, parsed_notice& out) {
    if (!m.text.ends_with("] expired")) {
        out.event = notice_event::ignored;
        return true;
    }
    return hybrid_fields::kline_change(m, out);
}


constexpr kind_rule hybrid8_kinds[] = {
    {NOTICE_CONNECT, client_connect},
    {NOTICE_EXIT, client_exit},
    {NOTICE_NICK_CHANGE, hybrid_fields::nick_change},
    {NOTICE_LINKS, hybrid_fields::links},
    {NOTICE_STATS, hybrid_fields::stats},
    {NOTICE_SIGNAL, hybrid_fields::signal},
    {NOTICE_LINK_WITH, hybrid_fields::link_with},
    {NOTICE_SQUIT, hybrid_fields::squit},
    {NOTICE_MOTD, hybrid_fields::motd},
    {NOTICE_INFO, hybrid_fields::info},
    {NOTICE_FLOODER, flooder},
    {kind_of(NOTICE_JOIN_FLOODER), join_flooder},
    {NOTICE_USER, hybrid_fields::user},
    {kind_of(NOTICE_REJECTING), rejecting},
    {NOTICE_BANNED, hybrid_fields::banned},
    {NOTICE_XLINE, xline},
    {NOTICE_INVALID_USER, invalid_user},
    {kind_of(NOTICE_RESERVED_CHANNEL), reserved_channel},
    {NOTICE_SERVER, hybrid_fields::server},
    {NOTICE_FAILED_OPER, failed_oper},
    {NOTICE_ACTIVE, hybrid_fields::active},
    {kind_of(NOTICE_EXPIRED), expired},
    {kind_of(NOTICE_LOCOPS), oper_message<LOCOPS_LABEL>},
    {kind_of(NOTICE_GLOBAL), oper_message<OPERWALL_LABEL>},
    {NOTICE_IGNORE, hybrid_fields::ignore},
};

static_assert(every_kind_parsed(hybrid8_table, hybrid8_kinds), "a kind of the hybrid 8 notice table has no parser");

constexpr substring_rule hybrid8_substrings[] = {
    {"} is now an operator", oper_up},
    {"added K-Line for", hybrid_fields::kline_change},
    {"added D-Line for", hybrid_fields::kline_change},
    {"added temporary ", hybrid_fields::kline_change},
    {"has removed the ", hybrid_fields::kline_change},
    {"is rehashing", rehash},
    {"KILL message for", kill},
};

}  // namespace

const notice_dialect hybrid8_dialect{
    "hybrid8", "*** Notice -- ", hybrid8_table, hybrid8_substrings, hybrid8_kinds, CLIENT_NICK_LEN,
};
