// Keeping the monitor's nick, and taking it back.
#include "monitor/irc/own_nick.hpp"

#include <algorithm>
#include <cstdlib>

#include "monitor/core/ascii_case.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"
#include "monitor/core/field_widths.hpp"
#include "monitor/irc/server_link.hpp"

namespace {

bool is_configured_nick(std::string_view nick) { return ascii_iequals(nick, state().config.nick); }

/// True while the monitor is on IRC under a nick other than N:.
bool holds_other_nick() {
    const auto& link = state().link;
    return link.welcomed && !is_configured_nick(link.own_nick);
}

/// True when `list` (items separated by any of `separators`, each a nick
/// possibly followed by "!user@host") names the N: nick.
bool names_configured_nick(std::string_view list, std::string_view separators) {
    while (!list.empty()) {
        const std::size_t end = list.find_first_of(separators);
        std::string_view item = list.substr(0, end);
        item = item.substr(0, item.find('!'));
        if (!item.empty() && is_configured_nick(item)) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

void take_configured_nick() { send_to_server("NICK {}", state().config.nick); }

/// Puts the N: nick on the server's MONITOR list, whose replies then say
/// when it frees.
void subscribe() {
    auto& link = state().link;
    send_to_server("MONITOR + {}", state().config.nick);
    link.watching = true;
}

/// The "check_nick" event: asks again whether the N: nick is free.
void check_nick(std::uintptr_t) {
    auto& link = state().link;
    if (!holds_other_nick() || !link.server) {
        del_event(check_nick, 0);
        return;
    }
    if (!link.monitor_list)
        send_to_server("ISON {}", state().config.nick);
    else if (!link.watching)
        subscribe();
}

}  // namespace

std::string alternate_nick(std::string_view nick, int digits) {
    const auto n = static_cast<std::size_t>(std::clamp<int>(digits, 1, static_cast<int>(OWN_NICK_LEN) - 1));
    std::string candidate(nick.substr(0, std::min(nick.size(), OWN_NICK_LEN - n)));
    for (std::size_t i = 0; i < n; ++i) candidate += static_cast<char>('0' + random() % 10);
    return candidate;
}

void register_nick() {
    auto& s = state();
    s.link.own_nick = s.config.nick;
    s.link.nick_tries = 1;
    s.link.welcomed = false;
    s.link.watching = false;
    send_to_server("NICK {}", s.link.own_nick);
}

void choose_alternate_nick() {
    auto& s = state();
    auto& link = s.link;
    // Registered, the refusal answers a NICK that tried to take N: back:
    // the monitor keeps the nick it has, and the watch goes on.
    if (link.welcomed) return;
    if (link.nick_tries >= NICK_TRIES) {
        ++link.nick_give_ups;
        log_message(LOG_WARNING, "{} and {} alternates are taken: trying again in {} seconds", s.config.nick,
                    NICK_TRIES - 1, next_reconnect_delay());
        send_to_server("QUIT :nick taken");
        server_link_closed(link.server);
        return;
    }
    // One more digit each time: the squatter cannot hold them all.
    link.own_nick = alternate_nick(s.config.nick, link.nick_tries);
    ++link.nick_tries;
    send_to_server("NICK {}", link.own_nick);
}

void nick_welcomed() {
    auto& s = state();
    s.link.nick_give_ups = 0;
    if (!holds_other_nick()) return;
    const std::string text = fmt::format("noctua is on IRC as {}: {} is taken", s.link.own_nick, s.config.nick);
    log_message(LOG_WARNING, "{}", text);
    send_to_opers(nullptr, ALL_OPERS, "{}", text);
    if (find_event(check_nick, 0) < 0) add_event("check_nick", check_nick, 0, NICK_CHECK_INTERVAL);
}

void nick_isupport(irc_args argv) {
    auto& link = state().link;
    // The tokens sit between the target and the closing text.
    for (std::size_t i = 3; i + 1 < argv.size(); ++i) {
        const std::string_view token = argv[i];
        if (token == "MONITOR" || token.starts_with("MONITOR=")) link.monitor_list = true;
    }
    if (link.monitor_list && !link.watching && holds_other_nick()) subscribe();
}

void nick_watch_reply(int numeric, irc_args argv) {
    auto& link = state().link;
    if (!holds_other_nick()) return;
    const std::string_view list = argv.size() > 3 ? std::string_view(argv[3]) : std::string_view();
    switch (numeric) {
    case 731:  // gone offline
        if (names_configured_nick(list, ",")) take_configured_nick();
        break;
    case 303:  // the ISON reply names whoever of the asked is on
        if (!names_configured_nick(list, " ")) take_configured_nick();
        break;
    case 438:  // too fast: the next check asks for the status again
        link.watching = false;
        break;
    case 734:  // the list is full: ISON instead
        link.monitor_list = false;
        link.watching = false;
        break;
    default: break;
    }
}

void own_nick_changed() {
    auto& s = state();
    if (!s.link.welcomed || !is_configured_nick(s.link.own_nick)) return;
    del_event(check_nick, 0);
    if (s.link.watching) send_to_server("MONITOR - {}", s.config.nick);
    s.link.watching = false;
    log_message(LOG_WARNING, "noctua is on IRC as {} again", s.link.own_nick);
}

void nick_link_closed() {
    auto& link = state().link;
    del_event(check_nick, 0);
    link.welcomed = false;
    link.watching = false;
    link.monitor_list = false;
}

int next_reconnect_delay() {
    const auto& link = state().link;
    int delay = link.reconnect_delay;
    for (int i = 1; i < link.nick_give_ups && delay < RECONNECT_DELAY_MAX; ++i) delay *= 2;
    return std::min(delay, RECONNECT_DELAY_MAX);
}
