// Private messages and CTCP requests to the monitor.
#include "monitor/irc/ctcp.hpp"

#include <charconv>

#include "monitor/core/command_hash.hpp"
#include "monitor/config/config.hpp"
#include "monitor/dcc/dcc.hpp"
#include "monitor/dcc/oper_check.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/config/userlist.hpp"

namespace {

constexpr char CTCP_MARK = '\x01';
/// The byte 0x01 and "DCC CHAT chat ", before the offered address.
constexpr std::size_t DCC_CHAT_PREFIX_LEN = 15;

/// The sender as DCC sees it.
dcc_sender sender_of(const irc_source& source) { return {source.nick, source.user, source.host}; }

/// The port of a DCC CHAT offer: the text after the last space, cut at
/// the last 0x01; -1 when there is no space or no usable port number.
int offered_port(std::string_view text) {
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return -1;
    std::string_view port = text.substr(space + 1);
    if (const std::size_t mark = port.rfind(CTCP_MARK); mark != std::string_view::npos) port = port.substr(0, mark);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc{} || end == port.data()) return -1;
    return value;
}

/// A DCC CHAT offer from an oper's client.
void handle_dcc_chat(const irc_source& source, std::string_view text) {
    if (!is_oper(source.user, source.host)) {
        notice_to(source.nick, "You are not an operator");
        return;
    }
    const int port = offered_port(text);
    // Ports beyond 16 bits would silently wrap into another port.
    if (port < DCC_PORT_LOWEST || port > DCC_PORT_HIGHEST) {
        notice_to(source.nick, "Invalid port specified for DCC CHAT.  Not funny.");
        return;
    }
    const std::string_view address = text.size() > DCC_CHAT_PREFIX_LEN ? text.substr(DCC_CHAT_PREFIX_LEN) : "";
    request_chat(sender_of(source), true, address, port);
}

}  // namespace

void handle_privmsg(const irc_source& source, irc_args argv) {
    if (argv.size() < 4 || !ascii_iequals(argv[2], state().link.own_nick)) return;
    const std::string_view text = argv[3];
    if (!text.empty() && text.front() == CTCP_MARK)
        handle_ctcp(source, text);
    else
        handle_private_message(source, text);
}

void handle_private_message(const irc_source& source, std::string_view text) {
    if (!text.starts_with('.')) {
        send_to_opers(nullptr, FLAG_PRIVMSG, "[{}!{}@{}] {}", source.nick, source.user, source.host, text);
        return;
    }
    if (!is_oper(source.user, source.host)) {
        notice_to(source.nick, "You are not an operator");
        return;
    }
    if (text.starts_with(".chat")) request_chat(sender_of(source));
}

void handle_ctcp(const irc_source& source, std::string_view text) {
    const std::string_view request = text.substr(1);
    if (ascii_istarts_with(request, "PING")) {
        notice_to(source.nick, "{}", text);
    } else if (ascii_istarts_with(request, "VERSION")) {
        notice_to(source.nick, "\x01VERSION {}({})\x01", NOCTUA_VERSION, NOCTUA_SERIAL);
    } else if (ascii_istarts_with(request, "DCC CHAT")) {
        handle_dcc_chat(source, text);
    }
}
