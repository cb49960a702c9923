// sop.db: the nicknames of the services operators, whose groups become
// services administrators.
#include <cstdio>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/store.hpp"

void magick_read_sop(DbFile& f, std::int32_t, std::FILE*) {
    // A list cut short is a damaged file like any other: a read error, not a
    // shorter list of operators.
    std::uint32_t count = magick_count(f, dbf_get_s16(f), MAGICK_NAME_FIELD);
    for (std::uint32_t i = 0; i < count; ++i) {
        raise_os_priv(dbf_get_text_field(f, MAGICK_NAME_FIELD).c_str(), OS_PRIV_SERVICES_ADMIN);
    }
}
