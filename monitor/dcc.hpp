// The entry points into DCC chat that the IRC side calls.
#pragma once

#include <string_view>

/// Who asked for a chat, as seen on IRC.
struct dcc_sender {
    std::string_view nick;
    std::string_view user;
    std::string_view host;
};

/// What `dcc_accept_offer` reports.
inline constexpr int DCC_NO_SLOT = -1;     // no free connection record
inline constexpr int DCC_NOT_STARTED = 0;  // the connect could not be started
inline constexpr int DCC_CONNECTING = 1;

/// The monitor offers a chat to `sender` (after the oper check).
void dcc_offer_chat(const dcc_sender& sender);

/// Connects to the chat that `sender` offered at `address` (the text that
/// begins with the decimal address) and `port`; one of the DCC_ values.
int dcc_accept_offer(const dcc_sender& sender, std::string_view address, int port);
