// nick.db: one record per nickname, each with a group of its own. A linked
// nickname's record names the nickname it links to; once the whole file is
// read, linked nicknames give up their provisional group and join the group
// at the end of their chain of links.
#include <cstdio>
#include <string>

#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/readers/nick_links.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::uint16_t STATUS_ENCRYPTED = 0x0001;
constexpr std::int32_t GROUP_FLAGS_KEPT = 0x0001 | 0x0002 | 0x0FF8;
constexpr std::uint16_t MEMO_FLAGS_KEPT = 0x0001;
constexpr std::size_t PASS_FIELD_MAX = 32;
struct NickFile {
    const DaylightLayout& layout;
    std::FILE* diag;
    bool warned_encrypted = false;
    NickLinks links;
};

// The document's language index for the file's: 1 and anything above 8 have
// no counterpart.
std::int16_t group_language(std::int16_t language) {
    if (language == 0 || (language >= 2 && language <= 8)) return language;
    return LANG_DEFAULT;
}

// The fields only a main nickname's record has.
void read_main_fields(DbFile& f, NickGroupInfo& ng) {
    ng.flags = static_cast<std::int32_t>(dbf_get_u32(f) & GROUP_FLAGS_KEPT);
    std::int16_t access_count = dbf_get_s16(f);
    ng.access.reserve(dbf_capped_count(f, access_count, 2));  // a null string is two bytes
    // A null mask stays an (empty) entry, so that the list keeps its length.
    for (std::int16_t i = 0; i < access_count; ++i) ng.access.push_back(dbf_get_str(f).value_or(""));
    std::int16_t memo_count = dbf_get_s16(f);
    ng.memos.memomax = dbf_get_s16(f);
    daylight_read_memos(f, memo_count, ng.memos.memos, MEMO_FLAGS_KEPT);
    dbf_get_u16(f);
    dbf_get_u16(f);  // the channel limit: the importing side's default applies
    ng.language = group_language(dbf_get_s16(f));
}

void read_record(DbFile& f, NickFile& file) {
    // The strings are read before the nickname and its group are made, with
    // the slots of both lookups loading meanwhile: at a million nicknames
    // each is a cache miss.
    std::string name = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
    nick_create_prefetch(name);
    unsigned char pass[PASS_FIELD_MAX];
    if (dbf_read_block(pass, file.layout.nick_pass, f) != 0) dbf_read_error(f);
    Text url = dbf_get_str(f);
    Text email = dbf_get_str(f);
    Text usermask = dbf_get_str(f);
    std::string realname = dbf_get_str(f).value_or("");
    Text quit = dbf_get_str(f);
    auto registered = static_cast<Time>(dbf_get_u32(f));
    auto seen = static_cast<Time>(dbf_get_u32(f));

    NickGroupInfo* ng = nullptr;
    NickInfo* ni = nick_create(name, ng);
    password_copy_bytes(ng->pass, pass, file.layout.nick_pass);
    ng->url = url;
    ng->email = email;
    ni->last_usermask = usermask ? std::move(usermask) : Text("@");
    ni->last_realname = realname;
    ni->last_quit = quit;
    ni->time_registered = registered;
    ni->last_seen = seen;

    std::uint16_t status = dbf_get_u16(f);
    if ((status & STATUS_ENCRYPTED) && !file.warned_encrypted) {
        std::fputs(
            "Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
            "         encryption module in your Services configuration.\n",
            file.diag);
        file.warned_encrypted = true;
    }
    if (status & NS_FORBIDDEN) {
        // The rest of the record still goes into the group, which the
        // document never shows.
        ni->status = static_cast<std::int16_t>(ni->status | NS_FORBIDDEN);
        nickgroup_remove(ng);
        ni->nickgroup = 0;
    }
    if (status & NS_NOEXPIRE) ni->status = static_cast<std::int16_t>(ni->status | NS_NOEXPIRE);

    Text target = dbf_get_str(f);
    dbf_get_u16(f);
    if (target) {
        ni->nickgroup = 0;
        file.links.push_back({ni, std::move(target), ng});
        dbf_get_u16(f);
        return;
    }
    read_main_fields(f, *ng);
}

}  // namespace

void daylight_read_nick(DbFile& f, DaylightVariant variant, std::FILE* diag) {
    NickFile file{daylight_layout(variant), diag, false, {}};
    for (int run = 0; run < DAYLIGHT_RUNS; ++run) {
        while (dbf_next_in_run(f)) read_record(f, file);
    }
    resolve_nick_links(file.links, LinkedUsermask::keep, diag);
}

void daylight_load_nick(const std::string& dir, DaylightVariant variant, std::FILE* diag) {
    daylight_read_file(dir, "nick.db", DAYLIGHT_VERSION, [&](DbFile& f) { daylight_read_nick(f, variant, diag); });
}
