// An example module: the command `.example` and the timed event
// "example_tick", which counts its runs; the command tells the count.
//
// Writing a module
// ----------------
// 1. Include "monitor/modules/module_api.hpp" and nothing else of the
//    monitor: it declares every registry a module may extend (commands,
//    server message handlers, the NOTICE chain, numeric hooks, timed
//    events) and the output and log functions.
// 2. Define the three symbols the monitor looks up, with C linkage (the
//    header declares them so): `_modinit` registers the module's entries,
//    `_moddeinit` removes every one of them again, and `_version` points
//    to the module's version text.
// 3. Entries are owned by the module: rows, handlers and hooks are
//    objects of the module, event names string constants of the module.
//    The monitor only links them, so after `_moddeinit` nothing of the
//    module may still be linked anywhere.
// 4. Entry, exit, handler and event functions run inside the monitor's
//    loop: they must return quickly and never block.
// 5. Build the module as a shared library against the monitor's headers
//    (see the CMake target `example_module`), install it into the
//    directory "modules" of the installation directory, and load it from
//    a DCC chat as an admin: ".modload example.so". ".modlist" lists the
//    loaded modules, ".modreload example.so" loads a new build of the same
//    file, ".modunload example.so" removes it.
#include "monitor/modules/module_api.hpp"

extern "C" const char* const _version = "1.0";

namespace {

/// Seconds between two runs of the event.
constexpr int TICK_INTERVAL = 5;

/// Runs of the event since the module was loaded.
long ticks = 0;

void example_tick(std::uintptr_t) { ++ticks; }

/// `.example`: how often the event has run.
void m_example(connection& conn, command_args) {
    send_to(conn, "Example module {}: example_tick has run {} times", _version, ticks);
}

dcc_command rows[] = {
    command_for_all("example", m_example),
};

}  // namespace

extern "C" void _modinit() {
    ticks = 0;
    register_commands(rows);
    add_event("example_tick", example_tick, 0, TICK_INTERVAL);
}

extern "C" void _moddeinit() {
    del_event(example_tick, 0);
    for (dcc_command& row : rows) del_dcc_command(row);
}
