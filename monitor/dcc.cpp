// DCC chat is not available in this build yet: both ways of starting a
// chat say so in the debug trace and send nothing, so that no peer waits
// on a socket that is never served.
#include "monitor/dcc.hpp"

#include "monitor/log.hpp"

void dcc_offer_chat(const dcc_sender& sender) {
    debug_trace("DCC chat for {}!{}@{} not available yet\n", sender.nick, sender.user, sender.host);
}

int dcc_accept_offer(const dcc_sender& sender, std::string_view address, int port) {
    debug_trace("DCC chat offer from {}!{}@{} ({} port {}) not available yet\n", sender.nick, sender.user,
                sender.host, address, port);
    return DCC_NOT_STARTED;
}
