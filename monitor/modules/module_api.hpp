// Everything a module may use of the monitor: the registries it extends
// and the output and log functions it answers and reports with. A module
// includes this header only.
//
// - Commands of the DCC chat: a `dcc_command` row (`command_for_all`,
//   `registered_command`, `admin_command`), linked with `add_dcc_command`
//   and unlinked with `del_dcc_command`; the handler answers with `send_to`.
// - Server messages: a `msg_handler` per command name (`add_msg_handler`,
//   `del_msg_handler`); the NOTICE chain (`add_notice_handler`,
//   `del_notice_handler`); hooks on every numeric reply
//   (`add_numeric_hook`, `del_numeric_hook`).
// - Timed events: `add_event` and `del_event`, by (function, argument).
// - Output: `send_to`, `send_to_server`, `notice_to`, `privmsg_to`,
//   `send_to_opers`, `report_to_opers`; logs: `log_message`.
//
// The monitor calls the module's entry function "_modinit" once it is
// loaded and its exit function "_moddeinit" before it is released, and
// shows the text "_version" points to; all three are declared below. The
// exit function must remove everything the entry function added: once it
// returns, the module's code and data are gone.
#pragma once

#include "monitor/commands/command_dispatch.hpp"
#include "monitor/core/events.hpp"
#include "monitor/core/log.hpp"
#include "monitor/core/output.hpp"
#include "monitor/irc/msg_handlers.hpp"

extern "C" {
/// Called after loading: register the module's entries here.
void _modinit();
/// Called before unloading: remove every entry `_modinit` added.
void _moddeinit();
/// The module's version text, shown when it loads and in `modlist`.
extern const char* const _version;
}
