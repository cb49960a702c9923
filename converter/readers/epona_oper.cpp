// oper.db: the highest user count and the autokill, SGLINE, SQLINE and
// SZLINE lists.
#include <fmt/format.h>

#include <memory>

#include "converter/errors.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona.hpp"
#include "converter/store.hpp"

namespace {

constexpr int HOST_CACHE_RUNS = 1024;
constexpr std::int32_t VERSION_BETA = 12;
constexpr std::int32_t VERSION_SQLINES = 13;

// Reads the autokill list: its count, then user@host records.
void read_akills(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        Text user = dbf_get_str(f);
        Text host = dbf_get_str(f);
        md->mask = fmt::format("{}@{}", user.value_or(""), host.value_or(""));
        md->who = dbf_get_str(f).value_or("");
        md->reason = dbf_get_str(f);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        maskdata_add(MD_AKILL, std::move(md));
    }
}

// Reads an SGLINE, SQLINE or SZLINE list into the mask list `type`.
void read_lines(DbFile& f, int type) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(f);
        md->who = dbf_get_str(f).value_or("");
        md->reason = dbf_get_str(f);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        if (md->mask) maskdata_add(type, std::move(md));
    }
}

// The host cache that older version-13 files carry after the lists. Later
// writers dropped it without changing the version word, so a file that ends
// exactly where the cache would begin is complete.
void skip_host_cache(DbFile& f) {
    std::int32_t c;
    if (dbf_read_u8(c, f) != 0) return;
    for (int run = 0; run < HOST_CACHE_RUNS; ++run) {
        if (run > 0) c = dbf_get_u8(f);
        while (c != 0) {
            dbf_get_str(f);
            dbf_get_u16(f);
            dbf_get_u32(f);
            c = dbf_get_u8(f);
        }
    }
}

}  // namespace

void epona_load_oper(const std::string& dir, std::FILE* /*diag*/) {
    std::int32_t version = 0;
    DbHandle f = dbf_open_source(dir, "oper.db", 11, 13, &version);
    if (version == VERSION_BETA) {
        throw FatalError(fmt::format(
            "Unsupported version number ({}) on oper.db.\nAre you using a beta version of Epona?\n", version));
    }
    Store& s = store();
    s.maxusercnt = static_cast<std::int32_t>(dbf_get_u32(*f));
    s.maxusertime = static_cast<Time>(dbf_get_u32(*f));
    read_akills(*f);
    read_lines(*f, MD_SGLINE);
    if (version >= VERSION_SQLINES) read_lines(*f, MD_SQLINE);
    read_lines(*f, MD_SZLINE);
    if (version >= VERSION_SQLINES) skip_host_cache(*f);
    dbf_close(f);
}
