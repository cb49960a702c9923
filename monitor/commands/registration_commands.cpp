// An oper's standing in his chat: `register` (the typed password is
// compared through crypt(3) only and is never echoed, logged or relayed)
// and `umode` (showing and changing user flags).
#include "monitor/commands/registration_commands.hpp"

#include <crypt.h>

#include <memory>

#include "monitor/commands/registration_locks.hpp"
#include "monitor/config/prefs.hpp"
#include "monitor/dcc/dcc.hpp"
#include "monitor/irc/match.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

namespace {

/// True when crypt(3) of `password` with `stored` as setting gives `stored`.
bool hash_matches(std::string_view password, const std::string& stored) {
    // crypt_data is large; keep it off the stack and wipe it afterwards.
    auto data = std::make_unique<crypt_data>();
    const std::string typed(password);
    const char* result = crypt_r(typed.c_str(), stored.c_str(), data.get());
    const bool same = result && result[0] != '*' && stored == result;
    explicit_bzero(data.get(), sizeof(crypt_data));
    return same;
}

/// Refuses `register` to a speaker who has the registered bit already.
bool refuse_registered(connection& conn) {
    if (!(conn.flags & FLAG_REGISTERED)) return false;
    send_to(conn, "You are already registered.");
    return true;
}

constexpr std::string_view UMODE_USAGE = ".umode [user] [flags] | [user] | [flags]";

/// True for a flags argument: it starts with "+" or "-".
bool is_flag_text(std::string_view word) { return !word.empty() && (word.front() == '+' || word.front() == '-'); }

/// An admin's look at, or change of, the flags of oper `name`.
void umode_other(connection& conn, std::string_view name, command_args argv) {
    if (argv.size() == 2) {
        if (const oper_entry* entry = find_oper_entry(name))
            send_to(conn, "User flags for {} are: {}", name, flags_to_string(entry->flags));
        else
            send_to(conn, "Can't find user [{}]", name);
        return;
    }
    if (argv.size() != 3 || !is_flag_text(argv[2])) {
        send_usage(conn, UMODE_USAGE, argv[0]);
        return;
    }
    const std::string& letters = argv[2];
    if (connection* target = chat_named(name)) {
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
    command_for_all("register", m_register,
                    {.min_words = 2,
                     .max_words = 2,
                     .usage = "Usage: {} <password>",
                     .refuse = refuse_registered,
                     .before_trust = true}),
    // The usage of `umode` depends on what the words are, not how many.
    registered_command("umode", m_umode, {.usage = UMODE_USAGE}),
};

}  // namespace

std::span<dcc_command> registration_command_rows() { return rows; }

connection* chat_named(std::string_view name) {
    for (auto& c : state().connections.live)
        if (c->kind == KIND_CHAT && !c->registration_name.empty() && ascii_iequals(c->registration_name, name))
            return c.get();
    return nullptr;
}

const oper_entry* password_entry(const connection& conn, std::string_view password) {
    for (const oper_entry& e : state().users.opers) {
        if (e.password.empty()) continue;
        if (wild_match(e.user, conn.user) != 0 || match(e.host, conn.host) != 0) continue;
        if (hash_matches(password, e.password)) return &e;
    }
    return nullptr;
}

int check_password(connection& conn, std::string_view password) {
    const oper_entry* e = password_entry(conn, password);
    if (!e) return 0;
    conn.registration_name = e->name.substr(0, REG_NAME_LEN);
    return 1;
}

void m_register(connection& conn, command_args argv) {
    const registration_identity identity = identity_of(conn);
    // A locked identity is not checked at all: no answer tells a guess
    // made now from one that was right.
    if (const int left = registration_lock_left(identity)) {
        send_to(conn, "Too many failed registrations, try again in {} seconds", left);
        return;
    }
    const oper_entry* entry = password_entry(conn, argv[1]);
    if (!entry) {
        registration_failed(identity, conn.peer_address.empty() ? conn.nick
                                                                : fmt::format("{}[{}]", conn.nick, conn.peer_address));
        // The same words whether or not an entry matched: nothing tells
        // the speaker which it was. A chat not yet among the opers hears
        // them too.
        send_to_opers(nullptr, ALL_OPERS, "illegal password from {}", conn.nick);
        if (!(conn.flags & ALL_OPERS)) send_to(conn, "illegal password from {}", conn.nick);
        // A chat is no place to guess passwords at line speed.
        if (++conn.failed_registrations >= REGISTER_TRIES) {
            send_to_opers(nullptr, ALL_OPERS, "Closing chat of {} after {} failed registrations", conn.nick,
                          REGISTER_TRIES);
            close_connection(conn);
        }
        return;
    }
    registration_succeeded(identity);
    // An untrusted chat takes the flags of the entry it proved.
    const user_flags flags = conn.trusted ? conn.flags : (entry->flags & ~FLAG_REGISTERED) | FLAG_OPER;
    send_to(conn, "Your current flags are: {}", flags_to_string(flags));
    if (flags & FLAG_SUSPENDED) {
        send_to(conn, "You are suspended");
        send_to_opers(nullptr, ALL_OPERS, "{} is suspended", conn.nick);
        return;
    }
    if (!conn.trusted) trust_chat(conn, entry);
    conn.registration_name = entry->name.substr(0, REG_NAME_LEN);
    send_to(conn, "You are now registered");
    send_to_opers(nullptr, ALL_OPERS, "{} has registered", conn.nick);
    conn.flags |= FLAG_REGISTERED;
}

void m_umode(connection& conn, command_args argv) {
    if (argv.size() == 1) {
        send_to(conn, "Your current flags are: {}", flags_to_string(conn.flags));
        return;
    }
    if (is_flag_text(argv[1])) {
        if (argv.size() != 2) {
            send_usage(conn, UMODE_USAGE, argv[0]);
            return;
        }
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
