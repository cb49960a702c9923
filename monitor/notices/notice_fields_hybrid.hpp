// The field rules of the hybrid 6/7 and ratbox notices: one parser per
// notice kind and per substring rule. Each fills a `parsed_notice` and
// returns false when a required separator is missing; none changes state.
#pragma once

#include "monitor/notices/server_notices.hpp"

namespace hybrid_fields {

bool testline_class(std::string_view text, const server_kind& kind, parsed_notice& out);
bool testline_klined(std::string_view text, const server_kind& kind, parsed_notice& out);
bool oper_up(std::string_view text, const server_kind& kind, parsed_notice& out);
bool kline_change(std::string_view text, const server_kind& kind, parsed_notice& out);
bool gline_request(std::string_view text, const server_kind& kind, parsed_notice& out);
bool gline_trigger(std::string_view text, const server_kind& kind, parsed_notice& out);
bool rehash(std::string_view text, const server_kind& kind, parsed_notice& out);
bool clear_temp_klines(std::string_view text, const server_kind& kind, parsed_notice& out);
bool clear_glines(std::string_view text, const server_kind& kind, parsed_notice& out);
bool garbage_collecting(std::string_view text, const server_kind& kind, parsed_notice& out);
bool kill(std::string_view text, const server_kind& kind, parsed_notice& out);

bool client_connect(std::string_view text, const server_kind& kind, parsed_notice& out);
bool client_exit(std::string_view text, const server_kind& kind, parsed_notice& out);
bool unauthorized(std::string_view text, const server_kind& kind, parsed_notice& out);
bool nick_change(std::string_view text, const server_kind& kind, parsed_notice& out);
bool links(std::string_view text, const server_kind& kind, parsed_notice& out);
bool stats(std::string_view text, const server_kind& kind, parsed_notice& out);
bool signal(std::string_view text, const server_kind& kind, parsed_notice& out);
bool link_with(std::string_view text, const server_kind& kind, parsed_notice& out);
bool squit(std::string_view text, const server_kind& kind, parsed_notice& out);
bool motd(std::string_view text, const server_kind& kind, parsed_notice& out);
bool flooder(std::string_view text, const server_kind& kind, parsed_notice& out);
bool user(std::string_view text, const server_kind& kind, parsed_notice& out);
bool iline_full(std::string_view text, const server_kind& kind, parsed_notice& out);
bool too_many(std::string_view text, const server_kind& kind, parsed_notice& out);
bool xline(std::string_view text, const server_kind& kind, parsed_notice& out);
bool invalid_user(std::string_view text, const server_kind& kind, parsed_notice& out);
bool quarantine(std::string_view text, const server_kind& kind, parsed_notice& out);
bool banned(std::string_view text, const server_kind& kind, parsed_notice& out);
bool drone(std::string_view text, const server_kind& kind, parsed_notice& out);
bool server(std::string_view text, const server_kind& kind, parsed_notice& out);
bool failed_oper(std::string_view text, const server_kind& kind, parsed_notice& out);
bool info(std::string_view text, const server_kind& kind, parsed_notice& out);
bool no_aconf(std::string_view text, const server_kind& kind, parsed_notice& out);
bool active(std::string_view text, const server_kind& kind, parsed_notice& out);
bool ignore(std::string_view text, const server_kind& kind, parsed_notice& out);

}  // namespace hybrid_fields
