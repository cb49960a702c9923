/*
 * Turns a channel's founder and successor nicknames into nickname group ids, using the nicknames
 * already in the store. channel_set_owners resolves each role through owner_group, which warns on
 * diag and gives 0 when a name has no usable group.
 */
#include "converter/readers/channel_owners.hpp"

#include <fmt/format.h>

#include "converter/store.hpp"

namespace {

// The group of a founder or successor nickname, or 0 after the warning that
// names the role.
std::uint32_t owner_group(const Text& nick, const ChannelInfo& ci, const char* role, std::FILE* diag) {
    if (!nick) return 0;
    NickInfo* ni = nick_find(*nick);
    if (!ni) {
        fmt::print(diag, "Warning: {} {} for channel {} not found\n", role, *nick, ci.name.view());
        return 0;
    }
    if (ni->nickgroup == 0) {
        fmt::print(diag, "Warning: {} {} for channel {} is a forbidden nick\n", role, *nick, ci.name.view());
        return 0;
    }
    return ni->nickgroup;
}

}  // namespace

void channel_set_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag) {
    // The founder comes first because the successor is compared with it. ci.successor is written
    // only on success and otherwise keeps its value.
    ci.founder = owner_group(founder, ci, "Founder", diag);
    if (std::uint32_t group = owner_group(successor, ci, "Successor", diag)) {
        if (group == ci.founder) {
            fmt::print(diag, "Warning: Successor {} for channel {} is the same as the founder, clearing\n",
                       *successor, ci.name.view());
        } else {
            ci.successor = group;
        }
    }
}
