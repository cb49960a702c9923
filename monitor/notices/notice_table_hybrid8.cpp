// The notices of the hybrid 8 servers, as data: the notice table, the
// substring rules checked before the kind, and the parser of every kind.
// Where a notice keeps the hybrid 7 shape the 6/7 field rule serves; the
// rules of the shapes hybrid 8 changed are in notice_fields_hybrid8.cpp.
// Nicks are kept up to 30 characters, as these servers allow (the
// dialect's nick length).
#include "monitor/core/field_widths.hpp"
#include "monitor/notices/notice_fields_hybrid.hpp"
#include "monitor/notices/notice_fields_hybrid8.hpp"

namespace {

// Supplies constant data that parse_notice in server_notices.cpp walks for a hybrid 8 server. A
// notice, its prefix cut, is matched against the table to get a kind, and the kind picks a field
// parser; the substring rules serve notices that begin with no entry, or with an entry a nick
// could begin with. The parsers only fill a parsed_notice, which apply_notice acts on later.
constexpr std::string_view JOIN_FLOODER_PREFIX = "Possible Join Flooder ";
constexpr std::string_view REJECTING_PREFIX = "Rejecting client connection from ";
constexpr std::string_view LOCOPS_PREFIX = "*** LocOps -- from ";
constexpr std::string_view GLOBAL_PREFIX = "*** Global -- from ";

// The shared codes end at 34, so starting at 100 keeps these from colliding with a notice_kind
// enumerator.
enum : int {
    // Kinds of this dialect only; they follow the shared codes.
    NOTICE_JOIN_FLOODER = 100,
    NOTICE_REJECTING = 101,
    NOTICE_RESERVED_CHANNEL = 102,
    NOTICE_LOCOPS = 103,
    NOTICE_GLOBAL = 104,
    NOTICE_EXPIRED = 105,
};

// The cast is well defined for codes without an enumerator because notice_kind has int as its
// fixed underlying type.
constexpr notice_kind kind_of(int code) { return static_cast<notice_kind>(code); }

// Order matters, since the first entry the text begins with wins: "User count off by" must stay
// above "User", or those notices would reach the user parser instead of being ignored. Only "LINKS
// ", "STATS ", "User" and "Server" could begin with a nick, so only they can fall through to the
// substring rules.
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

// The NOTICE_IGNORE row is needed because "User count off by" has that kind, and the assert below
// demands a parser for it.
constexpr kind_rule hybrid8_kinds[] = {
    {NOTICE_CONNECT, hybrid8_fields::client_connect},
    {NOTICE_EXIT, hybrid8_fields::client_exit},
    {NOTICE_NICK_CHANGE, hybrid_fields::nick_change},
    {NOTICE_LINKS, hybrid_fields::links},
    {NOTICE_STATS, hybrid_fields::stats},
    {NOTICE_SIGNAL, hybrid_fields::signal},
    {NOTICE_LINK_WITH, hybrid_fields::link_with},
    {NOTICE_SQUIT, hybrid_fields::squit},
    {NOTICE_MOTD, hybrid_fields::motd},
    {NOTICE_INFO, hybrid_fields::info},
    {NOTICE_FLOODER, hybrid8_fields::flooder},
    {kind_of(NOTICE_JOIN_FLOODER), hybrid8_fields::join_flooder},
    {NOTICE_USER, hybrid_fields::user},
    {kind_of(NOTICE_REJECTING), hybrid8_fields::rejecting},
    {NOTICE_BANNED, hybrid_fields::banned},
    {NOTICE_XLINE, hybrid8_fields::xline},
    {NOTICE_INVALID_USER, hybrid8_fields::invalid_user},
    {kind_of(NOTICE_RESERVED_CHANNEL), hybrid8_fields::reserved_channel},
    {NOTICE_SERVER, hybrid_fields::server},
    {NOTICE_FAILED_OPER, hybrid8_fields::failed_oper},
    {NOTICE_ACTIVE, hybrid_fields::active},
    {kind_of(NOTICE_EXPIRED), hybrid8_fields::expired},
    {kind_of(NOTICE_LOCOPS), hybrid8_fields::locops_message},
    {kind_of(NOTICE_GLOBAL), hybrid8_fields::operwall_message},
    {NOTICE_IGNORE, hybrid_fields::ignore},
};

static_assert(every_kind_parsed(hybrid8_table, hybrid8_kinds), "a kind of the hybrid 8 notice table has no parser");

// The first needle found decides; if its parser returns false the notice is dropped and no later
// rule is tried.
constexpr substring_rule hybrid8_substrings[] = {
    {"} is now an operator", hybrid8_fields::oper_up},
    {"added K-Line for", hybrid_fields::kline_change},
    {"added D-Line for", hybrid_fields::kline_change},
    {"added temporary ", hybrid_fields::kline_change},
    {"has removed the ", hybrid_fields::kline_change},
    {"is rehashing", hybrid8_fields::rehash},
    {"KILL message for", hybrid8_fields::kill},
};

}  // namespace

// The nick length must be given here, as the member otherwise defaults to HYBRID7_NICK_LEN.
const notice_dialect hybrid8_dialect{
    "hybrid8", "*** Notice -- ", hybrid8_table, hybrid8_substrings, hybrid8_kinds, CLIENT_NICK_LEN,
};
