// oper.db: the services administrators and operators, and the highest user
// count.
#include "converter/readers/dbfile.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"

namespace {

// Versions 1 and 2 share one layout.
constexpr std::uint16_t VERSION_LOWEST = 1;
constexpr std::uint16_t VERSION_HIGHEST = 2;

// Reads a counted list of nicknames and gives each one's group `priv`.
void raise_listed(DbFile& f, std::int16_t priv) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(f);
        raise_os_priv(nick ? nick->c_str() : nullptr, priv);
    }
}

}  // namespace

void ptlink_load_oper(const std::string& dir, std::FILE* /*diag*/) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "oper.db", VERSION_LOWEST, VERSION_HIGHEST, version);
    if (!f) return;
    // Administrators first: a nickname in both lists keeps the higher one.
    raise_listed(*f, OS_PRIV_SERVICES_ADMIN);
    raise_listed(*f, OS_PRIV_SERVICES_OPER);
    Store& s = store();
    s.maxusercnt = static_cast<std::int32_t>(dbf_get_u32(*f));
    s.maxusertime = static_cast<Time>(dbf_get_u32(*f));
    dbf_close(f);
}
