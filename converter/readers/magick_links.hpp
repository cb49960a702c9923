// Linked nicknames of nick.db: each is read with a group of its own, marked,
// and once the whole file is in the store joined to the group of the
// nickname at the end of its chain of links.
#pragma once

#include <cstdio>
#include <unordered_map>

#include "converter/records.hpp"

/// The linked nicknames, each with the group created for it when it was
/// read, which it leaves when it joins its master's group.
using MagickLinks = std::unordered_map<const NickInfo*, NickGroupInfo*>;

/// Marks `ni` as linked to the nickname its last_usermask names; it has no
/// group until the links are resolved.
void magick_mark_linked(NickInfo& ni, NickGroupInfo& created, MagickLinks& links);

/// Walks the nick list and joins every marked nickname to the group of the
/// first unmarked nickname its links lead to; drops, with a warning, those
/// whose links go round in a circle or lead to no nickname.
void magick_resolve_links(const MagickLinks& links, std::FILE* diag);
