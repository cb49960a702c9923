// Steps that the channel records of several binary formats share: the
// founder and successor nicknames looked up as groups, with their warnings,
// and locked-mode words turned into mode letters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "converter/records.hpp"

/// Sets ci.founder and ci.successor from the nicknames a record names (none:
/// no one). A nickname that is unknown or forbidden, and a successor in the
/// founder's group, leave 0 after a warning on diag.
void resolve_channel_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag);

struct ModeBit {
    std::uint32_t bit;
    char letter;  // 0: the bit has no letter of its own
};

/// The letters of the modes set in `modes`, in the order of `table`.
std::string mode_letters(std::span<const ModeBit> table, std::uint32_t modes);
