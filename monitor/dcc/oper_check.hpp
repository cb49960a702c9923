// Whether a client that asks for a chat is an IRC operator, as the server
// says it: a matching O-line mask is only a reason to ask. The monitor
// sends WHOIS and decides at its end: an operator (313, for the user@host
// that asked) gets his chat tied to that status; a client with a userlist
// password gets a chat in which he must register; anyone else is told
// "You are not an operator".
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/dcc/dcc.hpp"

/// A chat asked for and waiting for the server's answer.
struct oper_check {
    std::string nick, user, host;
    bool offer = false;   // the client offered a chat at `address`, `port`; else ".chat"
    std::string address;
    int port = 0;
    std::time_t asked = 0;
    bool user_seen = false;  // 311 named the same user@host
    bool operator_seen = false;  // 313 came for the nick
};

/// Checks waiting at the same time; the oldest gives way.
inline constexpr std::size_t OPER_CHECKS_MAX = 32;
/// Seconds after which an unanswered check is forgotten.
inline constexpr int OPER_CHECK_SECONDS = 30;

/// `sender` asked for a chat (".chat", or with `offer` the address text
/// and port of his own offer): refused at once when no oper entry matches
/// him, else checked with the server.
void request_chat(const dcc_sender& sender, bool offer = false, std::string_view address = {}, int port = 0);

/// True when some oper entry with a password matches user and host: the
/// client can register without the server's word.
bool has_userlist_password(std::string_view user, std::string_view host);

/// Installs the WHOIS reply hook (start-up).
void init_oper_checks();
