// oper.db: lists of nicknames that hold a services privilege, and the
// user-count record. IRCS 1.2 has more lists and no time of the record.
#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/store.hpp"

namespace {

// Reads one nickname list and gives each listed nickname's group at least
// `privilege`.
void read_privilege_list(DbFile& f, std::int16_t privilege) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        Text nick = dbf_get_str(f);
        raise_os_priv(nick ? nick->c_str() : nullptr, privilege);
    }
}

// The privileges of the lists, in file order.
constexpr std::int16_t daylight_lists[] = {OS_PRIV_SERVICES_ADMIN, OS_PRIV_SERVICES_OPER};
constexpr std::int16_t ircs_lists[] = {OS_PRIV_SERVICES_ADMIN, OS_PRIV_SERVICES_ADMIN, OS_PRIV_SERVICES_OPER,
                                       OS_PRIV_SERVICES_OPER, OS_PRIV_SERVICES_OPER};

}  // namespace

void daylight_read_oper(DbFile& f, DaylightVariant variant) {
    Store& s = store();
    if (variant == DaylightVariant::ircs) {
        for (std::int16_t privilege : ircs_lists) read_privilege_list(f, privilege);
        s.maxusercnt = static_cast<std::int32_t>(dbf_get_u32(f));
        return;
    }
    for (std::int16_t privilege : daylight_lists) read_privilege_list(f, privilege);
    s.maxusercnt = static_cast<std::int32_t>(dbf_get_u32(f));
    s.maxusertime = static_cast<Time>(dbf_get_u32(f));
}

void daylight_load_oper(const std::string& dir, DaylightVariant variant, std::FILE* /*diag*/) {
    daylight_read_file(dir, "oper.db", DAYLIGHT_VERSION, [&](DbFile& f) { daylight_read_oper(f, variant); });
}
