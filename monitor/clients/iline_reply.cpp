// Flagged I-lines into exemptions.
#include "monitor/clients/iline_reply.hpp"

#include "monitor/config/userlist.hpp"

namespace {

/// True for the characters a user mask may start with.
bool is_mask_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '?' ||
           c == '~';
}

/// True for the I-line flags that exempt their clients.
bool is_exempt_flag(char c) { return c == '=' || c == '>' || c == '^' || c == '_'; }

}  // namespace

void handle_iline_reply(irc_args argv) {
    if (argv.size() < 7) return;
    const std::string_view field = argv[6];
    const std::size_t at = field.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == field.size()) return;
    std::string_view user = field.substr(0, at);
    const std::string_view host = field.substr(at + 1);
    bool flagged = false;
    while (!user.empty() && !is_mask_start(user.front())) {
        if (is_exempt_flag(user.front())) flagged = true;
        user.remove_prefix(1);
    }
    // The exemption covers every action: an empty action set would exempt
    // from none.
    if (flagged) add_exempt_entry(user, host, ALL_ACTIONS);
}
