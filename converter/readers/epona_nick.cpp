// nick.db: a section of nickname groups, then a section of nicknames that
// name the group they belong to by its display nickname.
#include <fmt/format.h>

#include <cstdio>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona.hpp"
#include "converter/readers/epona_common.hpp"
#include "converter/readers/nick_links.hpp"
#include "converter/readers/read_ahead.hpp"
#include "converter/store.hpp"
#include "converter/text.hpp"

namespace {

constexpr int NICK_RUNS = 1024;
// Version 14 stores the group password as a raw 32-byte block.
constexpr std::int32_t VERSION_RAW_PASSWORD = 14;

constexpr std::int32_t GROUP_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0FF8;

// The language index of the document for the file's index.
std::int16_t group_language(std::uint16_t language) {
    if (language == 0 || (language >= 2 && language <= 9)) return static_cast<std::int16_t>(language);
    if (language == 12) return 10;
    return LANG_DEFAULT;
}

// The services privilege that the group's flags grant.
std::int16_t group_os_priv(std::uint32_t flags) {
    if (flags & (0x2000 | 0x8000)) return OS_PRIV_SERVICES_ADMIN;
    if (flags & 0x1000) return OS_PRIV_SERVICES_OPER;
    return 0;
}

// Reads one record of the first section: a new group with its display
// nickname.
void read_group(DbFile& f, std::int32_t version, std::FILE* diag) {
    std::string display = dbf_get_str(f).value_or("");
    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(display, ng);
    if (version >= VERSION_RAW_PASSWORD) {
        password_copy(ng->pass, dbf_get_text_field(f, 32));
    } else if (Text pass = dbf_get_str(f)) {
        password_copy(ng->pass, *pass);
    } else {
        fmt::print(diag, "Warning: nick `{}' has null password.  Setting password to nickname.\n",
                   ni->nick.view());
        password_copy(ng->pass, ni->nick.view());
    }
    ng->email = dbf_get_str(f);
    dbf_get_str(f);
    dbf_get_u32(f);
    ng->url = dbf_get_str(f);
    std::uint32_t flags = dbf_get_u32(f);
    ng->flags = static_cast<std::int32_t>(flags & GROUP_FLAGS_KEPT);
    ng->os_priv = group_os_priv(flags);
    ng->language = group_language(dbf_get_u16(f));
    std::int16_t access_count = dbf_get_s16(f);
    ng->access.reserve(dbf_capped_count(f, access_count, 2));  // a null string is two bytes
    for (std::int16_t i = 0; i < access_count; ++i) ng->access.push_back(dbf_get_str(f).value_or(""));
    std::int16_t memo_count = dbf_get_s16(f);
    ng->memos.memomax = dbf_get_s16(f);
    epona_read_memos(f, memo_count, ng->memos.memos);
    dbf_get_u16(f);
    dbf_get_u16(f);
}

// One record of the second section: a nickname and the display nickname
// of its group.
struct NickRecord {
    std::string name;
    Text usermask;
    std::string realname;
    Text quit;
    Time registered = 0;
    Time seen = 0;
    std::uint16_t status = 0;
    std::string display;
    mutable GroupLoads name_loads, display_loads;
};

NickRecord read_nick(DbFile& f) {
    NickRecord r;
    r.name = dbf_get_str(f).value_or("");
    r.usermask = dbf_get_str(f);
    r.realname = dbf_get_str(f).value_or("");
    r.quit = dbf_get_str(f);
    r.registered = static_cast<Time>(dbf_get_u32(f));
    r.seen = static_cast<Time>(dbf_get_u32(f));
    r.status = dbf_get_u16(f);
    r.display = dbf_get_str(f).value_or("");
    return r;
}

// The lookups of store_nick, loaded link by link as the record comes nearer:
// both names' slots, then their records, then the display's group.
void warm_nick(const NickRecord& r, int stage) {
    if (stage < 2) r.name_loads.start(r.name, stage);
    r.display_loads.start(r.display, stage);
}

// Joins the nickname to the group of its display nickname.
void store_nick(NickRecord& r, std::FILE* diag) {
    NickInfo* ni = nick_find(r.name);
    bool is_new = ni == nullptr;
    if (is_new) ni = nick_create(r.name);
    ni->last_usermask = r.usermask ? std::move(r.usermask) : Text("@");
    ni->last_realname = r.realname;
    ni->last_quit = r.quit;
    ni->time_registered = r.registered;
    ni->last_seen = r.seen;
    ni->status = static_cast<std::int16_t>(ni->status | (r.status & (NS_FORBIDDEN | NS_NOEXPIRE)));
    if (r.status & NS_FORBIDDEN) ni->nickgroup = 0;

    if (!is_new) {
        if (irc_stricmp(r.display, ni->nick.view()) != 0) {
            fmt::print(diag, "Warning: display {} for nick alias {} different from nick core\n", r.display,
                       ni->nick.view());
        }
        return;
    }
    NickInfo* core = nick_find(r.display);
    if (!core) {
        fmt::print(diag, "Warning: nick alias {} has no core, discarding\n", ni->nick.view());
        nick_remove(ni);
        return;
    }
    ni->nickgroup = core->nickgroup;
    join_nick_group(*ni, diag);
}

}  // namespace

void epona_load_nick(const std::string& dir, std::FILE* diag) {
    std::int32_t version = 0;
    DbHandle f = dbf_open_source(dir, "nick.db", 13, 14, &version);
    for (int run = 0; run < NICK_RUNS; ++run) {
        while (dbf_next_in_run(*f)) read_group(*f, version, diag);
    }
    int run = 0;
    read_ahead<NickRecord>(
        [&] { return dbf_next_in_runs(*f, run, NICK_RUNS); },
        [&] { return read_nick(*f); }, warm_nick, [&](NickRecord& r) { store_nick(r, diag); });
    dbf_close(f);
}
