// The notices of the hybrid 6/7 and ratbox servers, as data: the notice
// table (order matters: the first entry a notice begins with decides, so
// "User count off by" stands before "User"), the substring rules that are
// checked before the kind, and the parser of every kind.
#include "monitor/notices/notice_fields_hybrid.hpp"

namespace {

// Matching is by the literal start of the notice, so spelling variants need their own entries and
// may share a kind, as "Unauthorized" and "Unauthorised" do. The length of an entry also sets
// where its parser starts reading: after "Client exiting: " the rest begins with the next field,
// while after "Nick change:" it still begins with the space. Adding or dropping a trailing space
// here therefore shifts the text that the kind's parser sees.
constexpr notice_entry hybrid_table[] = {
    {"Client connecting: ", NOTICE_CONNECT},
    {"Client exiting: ", NOTICE_EXIT},
    {"Unauthorized client connection", NOTICE_UNAUTHORIZED},
    {"Unauthorised client connection", NOTICE_UNAUTHORIZED},
    {"Nick change:", NOTICE_NICK_CHANGE},
    {"Idle time limit exceeded for ", NOTICE_IGNORE},
    {"LINKS ", NOTICE_LINKS},
    {"STATS ", NOTICE_STATS},
    {"Got signal", NOTICE_SIGNAL},
    {"Link with", NOTICE_LINK_WITH},
    {"Nick collision on", NOTICE_IGNORE},
    {"Send message", NOTICE_IGNORE},
    {"Ghosted", NOTICE_IGNORE},
    {"connect failure", NOTICE_IGNORE},
    {"Invisible client count", NOTICE_IGNORE},
    {"Oper count off by", NOTICE_IGNORE},
    {"User count off by", NOTICE_IGNORE},
    {"Received SQUIT", NOTICE_SQUIT},
    {"motd requested by", NOTICE_MOTD},
    {"Flooder", NOTICE_FLOODER},
    {"User", NOTICE_USER},
    {"I-line is full", NOTICE_ILINE_FULL},
    {"Too many on IP for", NOTICE_TOO_MANY},
    {"*** Banned: ", NOTICE_BANNED},
    {"*** You have been D-lined", NOTICE_BANNED},
    {"Possible Drone Flooder", NOTICE_DRONE},
    {"X-line Rejecting", NOTICE_XLINE},
    {"Invalid username:", NOTICE_INVALID_USER},
    {"Server", NOTICE_SERVER},
    {"Failed OPER attempt", NOTICE_FAILED_OPER},
    {"info requested by", NOTICE_INFO},
    {"No aconf found", NOTICE_NO_ACONF},
    {"Quaratined nick", NOTICE_QUARANTINE},
    {"KLINE active for", NOTICE_ACTIVE},
    {"K-line active for", NOTICE_ACTIVE},
    {"GLINE active for", NOTICE_ACTIVE},
    {"G-line active for", NOTICE_ACTIVE},
    {"DLINE active for", NOTICE_ACTIVE},
    {"D-line active for", NOTICE_ACTIVE},
};

// These phrases follow a name or other variable text, so no fixed beginning could select them.
// Each rule carries its parser directly and needs no kind. Because they are tried first, a notice
// starting with "User" that also contains "is rehashing" goes to rehash, not to user; a new phrase
// must be specific enough not to capture notices meant for the table.
constexpr substring_rule hybrid_substrings[] = {
    {"I-line mask ", hybrid_fields::testline_class},
    {"K-line name ", hybrid_fields::testline_klined},
    {"is now operator (", hybrid_fields::oper_up},
    {"added K-Line for", hybrid_fields::kline_change},
    {"added temporary ", hybrid_fields::kline_change},
    {"has removed the ", hybrid_fields::kline_change},
    {"is requesting gline for ", hybrid_fields::gline_request},
    {"has triggered gline for ", hybrid_fields::gline_trigger},
    {"is rehashing", hybrid_fields::rehash},
    {"clearing temp klines", hybrid_fields::clear_temp_klines},
    {"clearing G-lines", hybrid_fields::clear_glines},
    {"garbage collecting", hybrid_fields::garbage_collecting},
    {"KILL message for", hybrid_fields::kill},
};

// Each kind has one row however many table entries lead to it: the six "active for" spellings all
// end in active, and the eight ignored beginnings in ignore.
constexpr kind_rule hybrid_kinds[] = {
    {NOTICE_CONNECT, hybrid_fields::client_connect},
    {NOTICE_EXIT, hybrid_fields::client_exit},
    {NOTICE_UNAUTHORIZED, hybrid_fields::unauthorized},
    {NOTICE_NICK_CHANGE, hybrid_fields::nick_change},
    {NOTICE_LINKS, hybrid_fields::links},
    {NOTICE_STATS, hybrid_fields::stats},
    {NOTICE_SIGNAL, hybrid_fields::signal},
    {NOTICE_LINK_WITH, hybrid_fields::link_with},
    {NOTICE_SQUIT, hybrid_fields::squit},
    {NOTICE_MOTD, hybrid_fields::motd},
    {NOTICE_FLOODER, hybrid_fields::flooder},
    {NOTICE_USER, hybrid_fields::user},
    {NOTICE_ILINE_FULL, hybrid_fields::iline_full},
    {NOTICE_TOO_MANY, hybrid_fields::too_many},
    {NOTICE_BANNED, hybrid_fields::banned},
    {NOTICE_DRONE, hybrid_fields::drone},
    {NOTICE_XLINE, hybrid_fields::xline},
    {NOTICE_INVALID_USER, hybrid_fields::invalid_user},
    {NOTICE_SERVER, hybrid_fields::server},
    {NOTICE_FAILED_OPER, hybrid_fields::failed_oper},
    {NOTICE_INFO, hybrid_fields::info},
    {NOTICE_NO_ACONF, hybrid_fields::no_aconf},
    {NOTICE_QUARANTINE, hybrid_fields::quarantine},
    {NOTICE_ACTIVE, hybrid_fields::active},
    {NOTICE_IGNORE, hybrid_fields::ignore},
};

// Evaluated at compile time, which is why both arrays are constexpr: a table entry with a new kind
// but no row above stops the build. The substring rules are not passed in, as they name their own
// parsers.
static_assert(every_kind_parsed(hybrid_table, hybrid_kinds), "a kind of the hybrid notice table has no parser");

}  // namespace

// The initializers are positional, so the three tables must keep this order. The nick length,
// which the hybrid 8 dialect gives as a sixth value, is left to its default here.
const notice_dialect hybrid_dialect{
    "hybrid", "*** Notice -- ", hybrid_table, hybrid_substrings, hybrid_kinds,
};
