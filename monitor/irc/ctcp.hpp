// Private messages and CTCP requests addressed to the monitor: relays to
// the opers, the ".chat" request, and the PING, VERSION and DCC CHAT
// requests.
#pragma once

#include "monitor/irc/msg_handlers.hpp"

/// A PRIVMSG line: acts only when argv[2] is the monitor's own nick.
void handle_privmsg(const irc_source& source, irc_args argv);

/// Plain text sent to the monitor (no CTCP).
void handle_private_message(const irc_source& source, std::string_view text);

/// A CTCP request (`text` begins with the byte 0x01).
void handle_ctcp(const irc_source& source, std::string_view text);
