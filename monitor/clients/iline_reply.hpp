// The server's I-lines (STATS I) that carry exemption flags become
// exemptions from every action.
#pragma once

#include "monitor/irc/msg_handlers.hpp"

/// Numeric 215: argv[6] is the I-line's user@host, its user part led by
/// the server's flag characters.
void handle_iline_reply(irc_args argv);
