// Registration of an oper in his chat. The typed password is compared
// through crypt(3) only and is never echoed, logged or relayed.
#include "monitor/commands/register.hpp"

#include <crypt.h>

#include <memory>

#include "monitor/commands/prefs.hpp"
#include "monitor/match.hpp"
#include "monitor/output.hpp"
#include "monitor/state.hpp"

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

dcc_command rows[] = {
    command_for_all("register", register_command),
};

}  // namespace

int check_password(connection& conn, std::string_view password) {
    for (const oper_entry& e : state().users.opers) {
        if (e.password.empty()) continue;
        if (wild_match(e.user, conn.user) != 0 || match(e.host, conn.host) != 0) continue;
        if (!hash_matches(password, e.password)) continue;
        conn.registration_name = e.name.substr(0, REG_NAME_LEN);
        return 1;
    }
    return 0;
}

void register_command(connection& conn, command_args argv) {
    if (conn.flags & FLAG_REGISTERED) {
        send_to(conn, "You are already registered.");
        return;
    }
    if (argv.size() != 2) {
        send_to(conn, "Usage: {} <password>", argv[0]);
        return;
    }
    if (!check_password(conn, argv[1])) {
        // The same words whether or not an entry matched: nothing tells
        // the speaker which it was.
        send_to_opers(nullptr, ALL_OPERS, "illegal password from {}", conn.nick);
        return;
    }
    send_to(conn, "Your current flags are: {}", flags_to_string(conn.flags));
    if (conn.flags & FLAG_SUSPENDED) {
        send_to(conn, "You are suspended");
        send_to_opers(nullptr, ALL_OPERS, "{} is suspended", conn.nick);
        return;
    }
    send_to(conn, "You are now registered");
    send_to_opers(nullptr, ALL_OPERS, "{} has registered", conn.nick);
    conn.flags |= FLAG_REGISTERED;
}

void init_register_command() {
    for (dcc_command& row : rows) add_dcc_command(row);
}
