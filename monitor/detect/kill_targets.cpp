// The mass-kill selection over the client tables.
#include "monitor/detect/kill_targets.hpp"

#include <fmt/format.h>

#include "monitor/clients/user_tables.hpp"
#include "monitor/core/ascii_case.hpp"
#include "monitor/core/output.hpp"
#include "monitor/core/state.hpp"

kill_selection select_kill_targets(const std::function<bool(const UserEntry&)>& selects) {
    kill_selection out;
    const std::string_view own_nick = state().link.own_nick;
    for (const UserLink* head : table(DOMAIN_TABLE).buckets) {
        for (const UserLink* node = head; node; node = node->next) {
            const UserEntry& e = *node->user;
            // `selects` runs last, so it is never asked about an oper or the monitor, and neither
            // adds to `matched`.
            if (e.irc_oper || ascii_iequals(e.nick.view(), own_nick) || !selects(e)) continue;
            ++out.matched;
            // Storage stops at 11 entries while `matched` goes on counting, so a broad mask costs
            // little memory and the refusal can still name the full number.
            if (out.targets.size() < KILL_TARGETS_MAX + 1)
                out.targets.push_back({std::string(e.nick.view()), fmt::format("{}@{}", e.user.view(), e.host.view())});
        }
    }
    // Ten matches pass and eleven refuse. Clearing the targets means a caller that overlooks
    // `refused` has nobody to kill.
    if (out.matched > KILL_TARGETS_MAX) {
        out.refused = true;
        out.targets.clear();
    }
    return out;
}

bool refuse_mass_kill(connection& speaker, const kill_selection& selection, std::string_view mask) {
    if (!selection.refused) return false;
    send_to(speaker, "Not killing: {} matches {} clients", mask, selection.matched);
    return true;
}
