// Asking the server whether a chat's client is an IRC operator.
#include "monitor/dcc/oper_check.hpp"

#include <algorithm>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/irc/match.hpp"
#include "monitor/irc/msg_handlers.hpp"

namespace {

/// The checks for `nick`.
auto checks_for(std::string_view nick) {
    auto& checks = state().oper_checks;
    return std::find_if(checks.begin(), checks.end(),
                        [&](const oper_check& c) { return ascii_iequals(c.nick, nick); });
}

/// The server has answered: the chat goes ahead or is refused.
void decide(const oper_check& c) {
    const bool server_oper = c.user_seen && c.operator_seen;
    if (!server_oper && !has_userlist_password(c.user, c.host)) {
        notice_to(c.nick, "You are not an operator");
        return;
    }
    const dcc_sender sender{c.nick, c.user, c.host, server_oper};
    if (!c.offer) {
        dcc_offer_chat(sender);
        return;
    }
    if (dcc_accept_offer(sender, c.address, c.port) == DCC_NO_SLOT) {
        notice_to(c.nick, "\x01" "DCC REJECT CHAT chat\x01");
        notice_to(c.nick, "DCC CHAT connection failed");
    }
}

void on_whois_reply(int numeric, irc_args argv) {
    if (numeric != RPL_WHOISUSER && numeric != RPL_WHOISOPERATOR && numeric != RPL_ENDOFWHOIS) return;
    if (argv.size() < 4) return;
    auto& checks = state().oper_checks;
    const auto it = checks_for(argv[3]);
    if (it == checks.end()) return;
    switch (numeric) {
    case RPL_WHOISUSER:
        it->user_seen = argv.size() >= 6 && argv[4] == it->user && ascii_iequals(argv[5], it->host);
        break;
    case RPL_WHOISOPERATOR: it->operator_seen = true; break;
    default: {
        const oper_check done = std::move(*it);
        checks.erase(it);
        decide(done);
        break;
    }
    }
}

numeric_hook whois_hook{nullptr, on_whois_reply};

}  // namespace

bool has_userlist_password(std::string_view user, std::string_view host) {
    for (const oper_entry& e : state().users.opers)
        if (!e.password.empty() && wild_match(e.user, user) == 0 && match(e.host, host) == 0) return true;
    return false;
}

void request_chat(const dcc_sender& sender, bool offer, std::string_view address, int port) {
    if (!is_oper(sender.user, sender.host)) {
        notice_to(sender.nick, "You are not an operator");
        return;
    }
    auto& s = state();
    auto& checks = s.oper_checks;
    std::erase_if(checks, [&](const oper_check& c) {
        return c.asked + OPER_CHECK_SECONDS < s.now || ascii_iequals(c.nick, sender.nick);
    });
    if (checks.size() >= OPER_CHECKS_MAX) checks.erase(checks.begin());
    checks.push_back(oper_check{std::string(sender.nick), std::string(sender.user), std::string(sender.host), offer,
                                std::string(address), port, s.now});
    send_to_server("WHOIS {}", sender.nick);
}

void init_oper_checks() {
    // Registering twice would make the hook list a cycle.
    del_numeric_hook(whois_hook);
    add_numeric_hook(whois_hook);
}
