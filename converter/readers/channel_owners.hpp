// The founder and successor of a channel, which several packages' files name
// by nickname: the groups to store, with a warning for every name that gives
// none.
#pragma once

#include <cstdio>

#include "converter/records.hpp"

/// Sets the channel's founder and successor to the groups of the nicknames
/// (none: 0). An unknown or forbidden nickname, and a successor in the
/// founder's group, leave the field 0 with a warning on diag.
void channel_set_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag);
