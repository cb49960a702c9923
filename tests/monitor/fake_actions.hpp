// A small action table for the configuration tests, installed through the
// same hooks the detection subsystem uses.
#pragma once

#include <array>
#include <cctype>
#include <string>

#include "monitor/config/config.hpp"
#include "monitor/core/state.hpp"

namespace monitor_test {

// Shared by the three hooks below. A slot with an empty name counts as absent, so both lookup and
// fetch pass over it.
inline std::array<action_setting, ACTION_SLOTS> fake_actions;

// Matches the whole name without regard to case: after the install below, "CLONE" gives 2 and
// "clon" gives -1.
inline int fake_find(std::string_view name) {
    for (int i = 0; i < ACTION_SLOTS; ++i) {
        const auto& a = fake_actions[static_cast<std::size_t>(i)];
        if (a.name.empty() || a.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size(); ++k)
            same = same && std::tolower(static_cast<unsigned char>(a.name[k])) ==
                               std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return i;
    }
    return -1;
}
// On false, `out` keeps whatever the caller had in it.
inline bool fake_get(int index, action_setting& out) {
    if (index < 0 || index >= ACTION_SLOTS || fake_actions[static_cast<std::size_t>(index)].name.empty())
        return false;
    out = fake_actions[static_cast<std::size_t>(index)];
    return true;
}
// The name stays as it is, so the slot can still be found. The index is not checked here and must
// lie within the table.
inline void fake_set(int index, const action_setting& s) {
    auto& a = fake_actions[static_cast<std::size_t>(index)];
    a.method = s.method;
    a.ktime = s.ktime;
    a.reason = s.reason;
}

/// Installs cflood (0), flood (1), clone (2), all "dccwarn ircwarn", no duration.
inline void install_fake_actions() {
    // The table outlives a single test, so earlier edits are wiped first.
    fake_actions = {};
    fake_actions[0] = {"cflood", 3, 0, "Connection flooding"};
    fake_actions[1] = {"flood", 3, 0, "Flooding is prohibited"};
    fake_actions[2] = {"clone", 3, 0, "Clones are prohibited"};
    state().actions = action_access{fake_find, fake_get, fake_set};
}

}  // namespace monitor_test
