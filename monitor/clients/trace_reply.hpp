// Filling the client tables from the server's TRACE listing.
#pragma once

#include "monitor/irc/msg_handlers.hpp"

/// A TRACE line of a client (numerics 204 and 205) while a collection is in
/// progress: argv[4] is the class, then either "nick [user@host] (ip)" or
/// "nick[user@host] (ip)"; argv[3] "Oper" marks an IRC operator. The
/// client goes into the tables; the monitor's own line also gives its
/// class and asks the server for its Y-lines again, so that the link
/// timeout follows that class.
void handle_trace_reply(irc_args argv);
