// The operator lists: os_sa.db and os_sop.db of SirvNET, admin.db of
// Auspice. They raise the services privilege of the nicknames' groups.
#include <cstdio>

#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::int32_t OPLIST_VERSION_LOWEST = 5;
constexpr std::int32_t OPLIST_VERSION_HIGHEST = 8;
constexpr std::int32_t ADMIN_VERSION = 1;

constexpr std::size_t ADMIN_RECORD = 44;
constexpr std::size_t A_NICK = 8;
constexpr std::size_t A_DROPPED[] = {12, 16, 20};
constexpr std::size_t A_COUNT = 28;
constexpr std::size_t A_FLAGS = 32;

constexpr std::uint32_t AF_OPER = 0x0002;
constexpr std::uint32_t AF_ADMIN = 0x0004;

// A count, then that many nicknames, each raised to the privilege the list
// grants.
void read_nick_list(const std::string& dir, const char* name, std::int16_t privilege) {
    DbHandle f = dbf_open_source(dir, name, OPLIST_VERSION_LOWEST, OPLIST_VERSION_HIGHEST);
    std::int16_t count = dbf_get_s16(*f);
    for (std::int16_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(*f);
        if (nick) raise_os_priv(nick->c_str(), privilege);
    }
    dbf_close(f);
}

void read_admin(DbFile& f) {
    RawRecord r = sirv_get_raw(f, ADMIN_RECORD);
    Text nick = sirv_get_if(f, r.present(A_NICK));
    for (std::size_t at : A_DROPPED) sirv_get_if(f, r.present(at));
    sirv_skip_strings(f, r.u32(A_COUNT));
    if (!nick) return;
    std::uint32_t flags = r.u32(A_FLAGS);
    if (flags & AF_ADMIN) {
        raise_os_priv(nick->c_str(), OS_PRIV_SERVICES_ADMIN);
    } else if (flags & AF_OPER) {
        raise_os_priv(nick->c_str(), OS_PRIV_SERVICES_OPER);
    }
}

}  // namespace

void sirv_load_os_sa(const std::string& dir, std::FILE* /*diag*/) {
    read_nick_list(dir, "os_sa.db", OS_PRIV_SERVICES_ADMIN);
}

// Services operators get the lower of the two levels; one also listed in
// os_sa.db keeps the administrator privilege, which is never lowered.
void sirv_load_os_sop(const std::string& dir, std::FILE* /*diag*/) {
    read_nick_list(dir, "os_sop.db", OS_PRIV_SERVICES_OPER);
}

void auspice_load_admin(const std::string& dir, std::FILE* /*diag*/) {
    DbHandle f = dbf_open_source(dir, "admin.db", ADMIN_VERSION, ADMIN_VERSION);
    for (int run = 0; run < SIRV_RUNS; ++run) {
        while (dbf_next_in_run(*f)) read_admin(*f);
    }
    dbf_close(f);
}
