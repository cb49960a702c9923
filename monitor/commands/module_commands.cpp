// The module commands.
#include "monitor/commands/module_commands.hpp"

#include "monitor/core/output.hpp"
#include "monitor/irc/match.hpp"
#include "monitor/modules/module_loader.hpp"

namespace {

/// The rule of the commands that take exactly one name; any other count
/// does nothing.
constexpr command_rule one_name(std::string_view usage) {
    return {.min_words = 2, .max_words = 2, .usage = usage, .miscount = answer_nothing};
}

dcc_command rows[] = {
    admin_command("modload", m_modload, one_name("Usage: {} <file>")),
    admin_command("modunload", m_modunload, one_name("Usage: {} <name>")),
    admin_command("modreload", m_modreload, one_name("Usage: {} <name>")),
    admin_command("modlist", m_modlist, {.usage = "Usage: {} [pattern]"}),
};

}  // namespace

std::span<dcc_command> module_command_rows() { return rows; }

void m_modload(connection& conn, command_args argv) {
    // Zero means success, which all admins hear about; a failure is told to the speaker alone.
    if (load_module(argv[1], true) == 0) send_to_opers(nullptr, ADMINS, "Loaded by {}", conn.nick);
    else send_to(conn, "Load of {} failed", argv[1]);
}

void m_modunload(connection&, command_args argv) { unload_module(argv[1], true); }

void m_modreload(connection& conn, command_args argv) {
    const std::string& name = argv[1];
    // Checked before unloading, so `modreload` never turns into a first load of a module that was
    // not in the table.
    if (find_module(name) < 0) {
        send_to(conn, "Module {} is not loaded", name);
        return;
    }
    unload_module(name, false);
    if (load_module(name, true) == 0) send_to_opers(nullptr, ADMINS, "Reloaded by {}", conn.nick);
}

void m_modlist(connection& conn, command_args argv) {
    if (argv.size() == 1) send_to(conn, "Listing all modules...");
    else send_to(conn, "Listing all modules matching '{}'...", argv[1]);
    if (argv.size() <= 2) {
        for (const module_slot& slot : modules().slots) {
            // A slot without a handle holds no loaded module.
            if (!slot.handle) continue;
            // match returns 0 when the name fits the pattern, so a nonzero result skips the slot.
            if (argv.size() == 2 && match(argv[1], slot.name) != 0) continue;
            send_to(conn, "--- {} 0x{:x} {}", slot.name, module_address(slot), slot.version);
        }
    }
    send_to(conn, "Done.");
}
