// oper.db: one record for the whole file: the services administrators and
// operators, the highest user count and the super-user password.
#include <cstdio>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/trircd_common.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"

namespace {

// Reads a list of nicknames and gives each one's group the privilege.
void read_privileged(DbFile& f, std::int16_t privilege) {
    std::uint16_t count = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(f);
        raise_os_priv(nick ? nick->c_str() : nullptr, privilege);
    }
}

}  // namespace

void trircd_read_oper(DbFile& f, std::int32_t /*version*/, std::FILE* /*diag*/) {
    read_privileged(f, OS_PRIV_SERVICES_ADMIN);
    read_privileged(f, OS_PRIV_SERVICES_OPER);
    Store& s = store();
    s.maxusercnt = static_cast<std::int32_t>(dbf_get_u32(f));
    s.maxusertime = static_cast<Time>(dbf_get_u32(f));
    if (dbf_get_u8(f) == 0) {
        trircd_read_password(f, s.supass);
        s.has_supass = true;
    }
}
