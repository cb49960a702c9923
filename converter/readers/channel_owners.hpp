// The founder and successor of a channel, named by nickname in the binary
// formats that store them so, resolved to nickname groups with the warnings
// these readers share.
#pragma once

#include <cstdio>

#include "converter/records.hpp"

/// How a family words its successor warnings.
enum class SuccessorWording {
    /// ", clearing" ends only the warning of a successor in the founder's group.
    clearing_if_founder,
    /// ", clearing" ends every successor warning (SirvNET and Auspice).
    clearing_always,
};

/// Sets ci.founder to the group of the nickname (a null one leaves 0). A
/// nickname that is not found, or has no group, leaves 0 after a warning
/// naming the nickname and the channel.
void channel_set_founder(ChannelInfo& ci, const Text& founder, std::FILE* diag);

/// Sets ci.successor the same way, once ci.founder is set; a successor in
/// the founder's group also leaves 0 after a warning.
void channel_set_successor(ChannelInfo& ci, const Text& successor, std::FILE* diag,
                           SuccessorWording wording = SuccessorWording::clearing_if_founder);

/// The founder and then the successor, for the formats that store both
/// names together.
void channel_set_owners(ChannelInfo& ci, const Text& founder, const Text& successor, std::FILE* diag);
