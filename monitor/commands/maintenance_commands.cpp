// The monitor's own life: closing chats, saving, reloading, cycling the
// channel, dying and restarting.
#include "monitor/commands/maintenance_commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/commands/oper_commands.hpp"
#include "monitor/commands/registration_commands.hpp"
#include "monitor/config/config.hpp"
#include "monitor/config/userlist.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"
#include "monitor/notices/server_notices.hpp"

namespace {

dcc_command rows[] = {
    command_for_all("quit", m_quit, {.before_trust = true}),
    command_for_all("close", m_quit, {.before_trust = true}),
    admin_command("disconnect", m_disconnect, {.min_words = 2, .usage = "Usage: {} <nick>"}),
    admin_command("save", m_save),
    admin_command("rehash", m_rehash),
    registered_command("cycle", m_cycle),
    admin_command("die", m_die),
    admin_command("restart", m_restart),
};

/// Seconds `cycle` and `restart` wait.
constexpr int WAIT_SECONDS = 1;

/// Closes a chat that this side ends; a testline it asked for is
/// forgotten with it, so no later chat in its place gets the answer.
void end_chat(connection& chat) {
    // The requester is compared by address, so this must come before the close, while `chat` still
    // names this connection.
    if (testline_requester() == &chat) clear_pending_testline();
    close_connection(chat);
}

/// Schedules a one-shot wait of `function`, unless one is already waiting.
void wait_then(const char* name, event_function function) {
    // A negative index means no such event is waiting. A second `cycle` within the same second
    // therefore adds no second JOIN.
    if (find_event(function, 0) < 0) add_event(name, function, 0, WAIT_SECONDS);
}

}  // namespace

std::span<dcc_command> maintenance_command_rows() { return rows; }

void m_quit(connection& conn, command_args) {
    send_to(conn, "Closing connection");
    end_chat(conn);
}

void m_disconnect(connection& conn, command_args argv) {
    // The word is looked up among registration names, not IRC nicks; a chat without a registration
    // name is never found.
    connection* target = chat_named(argv[1]);
    if (!target) return;
    // Both messages go out before end_chat, since they need the target open, and the target may be
    // the speaker's own chat.
    send_to(conn, "Disconnecting oper {}", target->nick);
    send_to(*target, "You have been disconnected by oper {}", conn.registration_name);
    end_chat(*target);
}

void m_save(connection& conn, command_args) {
    send_to_opers(nullptr, ALL_OPERS, "{} is saving {} and preferences", conn.registration_name,
                  state().config_path.value_or(DEFAULT_CONFIG_PATH));
    save_config();
}

void m_rehash(connection& conn, command_args) {
    send_to_opers(nullptr, ALL_OPERS, "*** rehash requested by {}", name_or_nick(conn));
    reload_userlist();
}

void m_cycle(connection&, command_args) {
    send_to_server("PART {}", state().config.channel);
    send_to_opers(nullptr, ALL_OPERS, "I'm cycling.  Be right back.");
    wait_then("cycle", rejoin_channel);
}

void rejoin_channel(std::uintptr_t) {
    // Removing the event first is what makes it one-shot, and lets a later `cycle` schedule it
    // again.
    del_event(rejoin_channel, 0);
    const auto& c = state().config;
    if (!c.channel.empty()) send_to_server("JOIN {} {}", c.channel, c.channel_key);
}

void m_die(connection& conn, command_args) {
    send_to_opers(nullptr, ALL_OPERS, "I've been ordered to quit irc, goodbye.");
    send_to_server("QUIT :Dead by request!");
    log_message(LOG_ERROR, "DIEd by oper {}", conn.registration_name);
    // Comes last, so the farewell, the QUIT and the log entry are all issued before the process
    // ends.
    end_process(DIE_EXIT_STATUS);
}

void m_restart(connection& conn, command_args) {
    send_to_opers(nullptr, ALL_OPERS, "I've been ordered to restart.");
    send_to_server("QUIT :Restart by request!");
    log_message(LOG_ERROR, "RESTART by oper {}", conn.registration_name);
    wait_then("restart", restart_now);
}

void restart_now(std::uintptr_t) {
    del_event(restart_now, 0);
    std::string path = restart_path();
    // The new program gets its path as argv[0] and no other arguments. execv wants mutable
    // strings, hence the local copy of the path.
    char* const argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
    // Reached only on failure, because a successful execv does not return.
    log_message(LOG_ERROR, "RESTART of {} failed: {}", path, std::strerror(errno));
}
