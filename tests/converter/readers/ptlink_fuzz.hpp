// Shared by the PTlink fuzz targets: the loaders of nick.db and chan.db with
// a fresh record of password methods per input, and the nicknames the
// sample's channels and operator lists name.
#pragma once

#include "converter/readers/ptlink.hpp"
#include "tests/converter/readers/reader_fuzz.hpp"

namespace ptlink_fuzz {

inline void load_nick(const std::string& dir, std::FILE* diag) {
    PtlinkPasswordMethods methods;
    ptlink_load_nick(dir, methods, diag);
}

inline void load_chan(const std::string& dir, std::FILE* diag) {
    PtlinkPasswordMethods methods;
    ptlink_load_chan(dir, methods, diag);
}

/// Nicknames with groups, one linked into another's group, and a forbidden
/// one.
inline void add_nicks() {
    for (const char* n : {"Alice", "Bob", "Carol", "dave", "Eve"}) {
        NickGroupInfo* ng = nullptr;
        nick_create(n, ng);
    }
    NickInfo* alias = nick_create("DaveW");
    alias->nickgroup = nick_find("dave")->nickgroup;
    nickgroup_add_nick(*nickgroup_find(alias->nickgroup), "DaveW");
    nick_create("Spammer")->status = NS_FORBIDDEN;
}

}  // namespace ptlink_fuzz
