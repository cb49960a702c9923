// Showing and changing user flags.
#include "monitor/commands/umode.hpp"

#include "monitor/commands/prefs.hpp"
#include "monitor/output.hpp"
#include "monitor/state.hpp"

namespace {

/// True for a flags argument: it starts with "+" or "-".
bool is_flag_text(std::string_view word) { return !word.empty() && (word.front() == '+' || word.front() == '-'); }

/// The established chat whose registration name is `name`, or nullptr.
connection* chat_of(std::string_view name) {
    // Chats with an empty registration name are passed over, so an empty `name` never finds an
    // unregistered chat.
    for (auto& c : state().connections.live)
        if (c->kind == KIND_CHAT && !c->registration_name.empty() && ascii_iequals(c->registration_name, name))
            return c.get();
    return nullptr;
}

void usage(connection& conn) { send_to(conn, ".umode [user] [flags] | [user] | [flags]"); }

/// An admin's look at, or change of, the flags of oper `name`.
void umode_other(connection& conn, std::string_view name, command_args argv) {
    // argv[0] is the command itself, so two words mean a query. It reads the stored oper entry,
    // not a live chat's flags.
    if (argv.size() == 2) {
        if (const oper_entry* entry = find_oper_entry(name))
            send_to(conn, "User flags for {} are: {}", name, flags_to_string(entry->flags));
        else
            send_to(conn, "Can't find user [{}]", name);
        return;
    }
    if (argv.size() != 3 || !is_flag_text(argv[2])) {
        usage(conn);
        return;
    }
    const std::string& letters = argv[2];
    // For an oper with an open chat, apply_flag_string changes the live flags and then the stored
    // ones; otherwise save_prefs below changes the stored ones alone.
    if (connection* target = chat_of(name)) {
        apply_flag_string(*target, true, letters);
        send_to(*target, "Your flags are now: {} (changed by {})", flags_to_string(target->flags),
                conn.registration_name);
        send_to(conn, "User flags for {} are now: {}", name, flags_to_string(target->flags));
        return;
    }
    save_prefs(name, letters, true);
    send_to(conn, "Added {} to user flags for {}", letters, name);
}

dcc_command rows[] = {
    registered_command("umode", umode_command),
};

}  // namespace

void umode_command(connection& conn, command_args argv) {
    if (argv.size() == 1) {
        send_to(conn, "Your current flags are: {}", flags_to_string(conn.flags));
        return;
    }
    // Tested before the admin check, so that everyone can change their own flags.
    if (is_flag_text(argv[1])) {
        if (argv.size() != 2) {
            usage(conn);
            return;
        }
        // Without FLAG_ADMIN the privilege letters are ignored, so nobody can promote themselves:
        // "+Mk" from a non-admin sets k and leaves M alone.
        apply_flag_string(conn, (conn.flags & FLAG_ADMIN) != 0, argv[1]);
        send_to(conn, "Your flags are now: {}", flags_to_string(conn.flags));
        return;
    }
    if (!(conn.flags & FLAG_ADMIN)) {
        send_to(conn, "You aren't an admin");
        return;
    }
    umode_other(conn, argv[1], argv);
}

void init_umode() {
    for (dcc_command& row : rows) add_dcc_command(row);
    // add_oper_entry falls back to privilege_letters_only while this hook is unset, so entries
    // added before this call don't get the flags from their preference files.
    state().load_prefs = load_prefs;
}
