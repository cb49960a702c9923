// The field rules of the hybrid 6/7 and ratbox notices: one parser per
// notice kind and per substring rule. Each fills a `parsed_notice` and
// returns false when a required separator is missing; none changes state.
// A kind's parser reads on after the table entry that chose it; nicks are
// cut to the dialect's length, so the hybrid 8 dialect reuses them.
#pragma once

#include "monitor/notices/server_notices.hpp"

namespace hybrid_fields {

bool testline_class(const notice_match& m, parsed_notice& out);
bool testline_klined(const notice_match& m, parsed_notice& out);
bool oper_up(const notice_match& m, parsed_notice& out);
bool kline_change(const notice_match& m, parsed_notice& out);
bool gline_request(const notice_match& m, parsed_notice& out);
bool gline_trigger(const notice_match& m, parsed_notice& out);
bool rehash(const notice_match& m, parsed_notice& out);
bool clear_temp_klines(const notice_match& m, parsed_notice& out);
bool clear_glines(const notice_match& m, parsed_notice& out);
bool garbage_collecting(const notice_match& m, parsed_notice& out);
bool kill(const notice_match& m, parsed_notice& out);

bool client_connect(const notice_match& m, parsed_notice& out);
bool client_exit(const notice_match& m, parsed_notice& out);
bool unauthorized(const notice_match& m, parsed_notice& out);
bool nick_change(const notice_match& m, parsed_notice& out);
bool links(const notice_match& m, parsed_notice& out);
bool stats(const notice_match& m, parsed_notice& out);
bool signal(const notice_match& m, parsed_notice& out);
bool link_with(const notice_match& m, parsed_notice& out);
bool squit(const notice_match& m, parsed_notice& out);
bool motd(const notice_match& m, parsed_notice& out);
bool flooder(const notice_match& m, parsed_notice& out);
bool user(const notice_match& m, parsed_notice& out);
bool iline_full(const notice_match& m, parsed_notice& out);
bool too_many(const notice_match& m, parsed_notice& out);
bool xline(const notice_match& m, parsed_notice& out);
bool invalid_user(const notice_match& m, parsed_notice& out);
bool quarantine(const notice_match& m, parsed_notice& out);
bool banned(const notice_match& m, parsed_notice& out);
bool drone(const notice_match& m, parsed_notice& out);
bool server(const notice_match& m, parsed_notice& out);
bool failed_oper(const notice_match& m, parsed_notice& out);
bool info(const notice_match& m, parsed_notice& out);
bool no_aconf(const notice_match& m, parsed_notice& out);
bool active(const notice_match& m, parsed_notice& out);
bool ignore(const notice_match& m, parsed_notice& out);

}  // namespace hybrid_fields
