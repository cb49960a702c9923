// Linked nicknames of a nick.db: each is read with a group of its own and
// once the whole file is in the store joins the group of the nickname at the
// end of its chain of links, or is dropped when the chain goes round in a
// circle or leads to no nickname. Every reader whose source links nicknames
// resolves them here.
#pragma once

#include <cstdio>
#include <vector>

#include "converter/records.hpp"

/// One linked nickname waiting for the end of its file.
struct NickLink {
    NickInfo* nick = nullptr;
    StoredText target;                   // the name it links to; none names no nickname
    NickGroupInfo* own_group = nullptr;  // made for it when read; left on joining (may be none)
};

using NickLinks = std::vector<NickLink>;

/// What a linked nickname takes from the nickname it joins besides its group.
enum class LinkedUsermask { keep, take_master };

/// Walks the nick list in order and settles every nickname of `links` as a
/// walk that follows each chain anew would: the chain runs through the
/// nicknames not settled yet and ends at the first other one (the master,
/// whose group the nickname joins), at the nickname itself or at a nickname
/// met twice (circular: dropped), or at a name no nickname has (dropped).
/// Each chain is followed once, so the work grows with the number of
/// nicknames, not with the square of a chain's length.
void resolve_nick_links(NickLinks& links, LinkedUsermask usermask, std::FILE* diag);
