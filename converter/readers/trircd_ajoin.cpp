// ajoin.db: a flat sequence of per-nickname extras. A record counts only for
// the main nickname of a group; all of it is read in any case.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/clock.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/read_ahead.hpp"
#include "converter/readers/trircd_common.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"
#include "converter/text.hpp"

namespace {

// Authentication states in which the stored code is no longer pending.
constexpr std::uint16_t AUTH_STATES_CLEARED = 0x0001 | 0x0002;

// The group that a record for `nick` applies to: the group whose main
// nickname it is.
NickGroupInfo* group_of_main(const std::string& nick) {
    NickGroupInfo* ng = nickgroup_of_nick(nick);
    if (!ng || ng->mainnick >= ng->nicks.size()) return nullptr;
    return irc_stricmp(nick, ng->nicks[ng->mainnick].view()) == 0 ? ng : nullptr;
}

// Reads the ignore entries: a presence word, then a string when it is set.
TextList read_ignores(DbFile& f, std::uint16_t count) {
    TextList out;
    out.reserve(dbf_capped_count(f, count, 2));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (dbf_get_u16(f) != 0) out.push_back(dbf_get_str(f).value_or(""));
    }
    return out;
}

// One record: the extras of one nickname.
struct AjoinRecord {
    std::string nick;
    TextList ajoin;
    std::int32_t authcode = 0;
    TextList ignore;
    Text info;
    mutable GroupLoads loads;
};

AjoinRecord read_record(DbFile& f) {
    AjoinRecord r;
    r.nick = dbf_get_text_field(f, 32);
    r.ajoin = trircd_read_strings(f, dbf_get_u16(f));
    if (dbf_get_u8(f) != 0) {
        dbf_skip(f, 32);
        dbf_get_str(f);
    }
    r.authcode = static_cast<std::int32_t>(dbf_get_u32(f));
    if (dbf_get_u16(f) & AUTH_STATES_CLEARED) r.authcode = 0;
    r.ignore = read_ignores(f, dbf_get_u16(f));
    r.info = dbf_get_str(f);
    dbf_get_u32(f);
    std::uint16_t unused = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < unused; ++i) dbf_get_u32(f);
    return r;
}

void store_record(AjoinRecord& r) {
    NickGroupInfo* ng = group_of_main(r.nick);
    if (!ng) return;
    ng->ajoin = std::move(r.ajoin);
    ng->authcode = r.authcode;
    ng->authset = now();
    ng->ignore = std::move(r.ignore);
    ng->info = std::move(r.info);
}

}  // namespace

void trircd_read_ajoin(DbFile& f, std::int32_t /*version*/, std::FILE* diag) {
    // Each record looks up a nickname and its group: read ahead, so that
    // those loads overlap.
    read_ahead<AjoinRecord>([&] { return trircd_next_in_flat(f, diag); }, [&] { return read_record(f); },
                            [](const AjoinRecord& r, int stage) { r.loads.start(r.nick, stage); },
                            store_record);
}
