/*
 * Turns founder and successor nicknames into nickname group numbers, with 0 standing for nobody.
 * Both setters go through one lookup that prints its own warnings, so they handle a failure simply
 * as 0. The founder has to be set first, because the successor's group is compared with
 * ci.founder.
 */
#include "converter/readers/channel_owners.hpp"

#include <fmt/format.h>

#include "converter/store.hpp"

namespace {

// The group of a founder or successor nickname, or 0 after the warning that
// names the role and ends with `suffix`.
std::uint32_t owner_group(const Text& nick, const ChannelInfo& ci, const char* role, const char* suffix,
                          std::FILE* diag) {
    if (!nick) return 0;
    NickInfo* ni = nick_find(*nick);
    if (!ni) {
        fmt::print(diag, "Warning: {} {} for channel {} not found{}\n", role, *nick, ci.name.view(), suffix);
        return 0;
    }
    if (ni->nickgroup == 0) {
        fmt::print(diag, "Warning: {} {} for channel {} is a forbidden nick{}\n", role, *nick, ci.name.view(),
                   suffix);
        return 0;
    }
    return ni->nickgroup;
}

}  // namespace

void channel_set_founder(ChannelInfo& ci, const Text& founder, std::FILE* diag) {
    ci.founder = owner_group(founder, ci, "Founder", "", diag);
}

void channel_set_successor(ChannelInfo& ci, const Text& successor, std::FILE* diag, SuccessorWording wording) {
    const char* suffix = wording == SuccessorWording::clearing_always ? ", clearing" : "";
    if (std::uint32_t group = owner_group(successor, ci, "Successor", suffix, diag)) {
        // Groups are compared, not nicknames: with the founder in group 7, a different nickname of
        // group 7 is refused too, and ci.successor keeps the value it had.
        if (group == ci.founder) {
            fmt::print(diag, "Warning: Successor {} for channel {} is the same as the founder, clearing\n",
                       *successor, ci.name.view());
        } else {
            ci.successor = group;
        }
    }
}

void channel_set_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag) {
    channel_set_founder(ci, founder, diag);
    channel_set_successor(ci, successor, diag);
}
