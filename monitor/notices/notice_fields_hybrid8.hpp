// The field rules of the hybrid 8 notices that changed shape since hybrid
// 7; the table in notice_table_hybrid8.cpp uses these and, for the notices
// that kept theirs, the 6/7 rules. Nicks are cut to the dialect's length.
#pragma once

#include "monitor/notices/server_notices.hpp"

namespace hybrid8_fields {

bool client_exit(const notice_match& m, parsed_notice& out);
bool client_connect(const notice_match& m, parsed_notice& out);
bool flooder(const notice_match& m, parsed_notice& out);
bool join_flooder(const notice_match& m, parsed_notice& out);
bool rejecting(const notice_match& m, parsed_notice& out);
bool xline(const notice_match& m, parsed_notice& out);
bool invalid_user(const notice_match& m, parsed_notice& out);
bool reserved_channel(const notice_match& m, parsed_notice& out);
bool failed_oper(const notice_match& m, parsed_notice& out);
bool oper_up(const notice_match& m, parsed_notice& out);
bool kill(const notice_match& m, parsed_notice& out);
bool rehash(const notice_match& m, parsed_notice& out);
bool expired(const notice_match& m, parsed_notice& out);
bool locops_message(const notice_match& m, parsed_notice& out);
bool operwall_message(const notice_match& m, parsed_notice& out);

}  // namespace hybrid8_fields
