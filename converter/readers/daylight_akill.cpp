// akill.db (Daylight): the autokills.
#include <memory>

#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/store.hpp"

// The count is signed, so zero or a negative value reads no records.
void daylight_read_akill(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(f);
        md->reason = dbf_get_str(f);
        md->who = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        // Tested only after the last field, so that a record with a null mask is still consumed
        // whole and the next one starts at its own first byte.
        if (md->mask) maskdata_add(MD_AKILL, std::move(md));
    }
}

void daylight_load_akill(const std::string& dir, std::FILE* /*diag*/) {
    daylight_read_file(dir, "akill.db", DAYLIGHT_VERSION, daylight_read_akill);
}
