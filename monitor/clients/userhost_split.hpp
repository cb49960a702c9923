// Splitting the user@host forms that server notices and TRACE replies use:
// a bracketed [user@host] or (user@host), and nick[user@host] tokens whose
// nick may itself hold "[".
#pragma once

#include <string>
#include <string_view>

#include "monitor/clients/user_tables.hpp"

/// The parts of a bracketed user@host.
struct userhost_parts {
    bool ok = false;         // bracketed, closed and holding "@"
    std::string_view user;   // up to the first "@"
    std::string_view host;   // after it, up to the closer
    std::string_view rest;   // just after the closer
};

/// Splits "[user@host]" or "(user@host)". Text without an opening bracket
/// fails even when it holds "@" (user and host are still set).
userhost_parts split_userhost(std::string_view text);

/// Fills user and host of `record` from a nick[user@host] token (also
/// "nick [user@host]" and "nick(user@host)"), emptying user, host and ip
/// first, and cuts `token` to the nick.
void split_nick_userhost(std::string& token, UserEntry& record);
