// exception.db (Daylight): the session-limit exceptions.
#include <memory>

#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/store.hpp"

void daylight_read_exception(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(f);
        // The reads follow the file's field order: here the limit precedes the setter and the
        // reason comes after it, unlike in akill.db.
        md->limit = dbf_get_s16(f);
        md->who = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
        md->reason = dbf_get_str(f);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        // A null mask drops the exception, but only once the whole record is consumed, which keeps
        // the next read aligned.
        if (md->mask) maskdata_add(MD_EXCEPTION, std::move(md));
    }
}

void daylight_load_exception(const std::string& dir, std::FILE* /*diag*/) {
    daylight_read_file(dir, "exception.db", DAYLIGHT_VERSION, daylight_read_exception);
}
