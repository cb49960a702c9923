// Counting chats against their bounds.
#include "monitor/dcc/chat_limits.hpp"

#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

namespace {

/// A DCC record: a chat, or a DCC socket still listening or connecting.
bool is_chat_record(const connection& c) {
    return (c.kind == KIND_CHAT || c.kind == KIND_PENDING) && &c != state().link.server;
}

}  // namespace

namespace {

int chats_named(std::string_view user, std::string_view host, bool strangers) {
    int n = 0;
    for (const auto& c : state().connections.live)
        if (is_chat_record(*c) && c->stranger == strangers && c->user == user && c->host == host) ++n;
    return n;
}

}  // namespace

int chats_of(std::string_view user, std::string_view host) { return chats_named(user, host, false); }

int stranger_chats_of(std::string_view user, std::string_view host) { return chats_named(user, host, true); }

int untrusted_chats() {
    int n = 0;
    for (const auto& c : state().connections.live)
        if (is_chat_record(*c) && !c->trusted && !c->server_oper) ++n;
    return n;
}

bool chat_refused_by_limits(std::string_view nick, std::string_view user, std::string_view host,
                            bool may_be_trusted) {
    if (chats_of(user, host) >= CHATS_PER_USERHOST) {
        notice_to(nick, "Too many chats from {}@{}, dcc chat rejected", user, host);
        return true;
    }
    if (!may_be_trusted && untrusted_chats() >= UNTRUSTED_CHATS_MAX) {
        notice_to(nick, "Too many unregistered chats on noctua, dcc chat rejected");
        return true;
    }
    return false;
}
