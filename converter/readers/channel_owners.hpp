// The founder and successor of a channel, named by nickname in the binary
// formats that store them so, resolved to nickname groups with the warnings
// these readers share.
#pragma once

#include <cstdio>

#include "converter/records.hpp"

/// Sets ci.founder and ci.successor to the groups of the two nicknames (a
/// null one leaves 0). A nickname that is not found, or has no group, and a
/// successor in the founder's group leave 0 after a warning naming the
/// nickname and the channel.
void channel_set_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag);
