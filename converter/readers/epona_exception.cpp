// exception.db: the session-limit exceptions.
#include <memory>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona.hpp"
#include "converter/store.hpp"

// Reads a signed count and that many records; a zero or negative count loads nothing.
void epona_load_exception(const std::string& dir, std::FILE* /*diag*/) {
    DbHandle f = dbf_open_source(dir, "exception.db", 9, 9);
    std::int16_t count = dbf_get_s16(*f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->num = i;  // the file's own numbering, counting skipped records
        md->mask = dbf_get_str(*f);
        md->limit = dbf_get_s16(*f);
        md->who = dbf_get_text_field(*f, 32);
        md->reason = dbf_get_str(*f);
        md->time = static_cast<Time>(dbf_get_u32(*f));
        md->expires = static_cast<Time>(dbf_get_u32(*f));
        // The mask is tested only after the whole record is read, so the next one starts at the
        // right byte. If the second of three has a null mask, the two kept are numbered 0 and 2.
        if (md->mask) maskdata_add(MD_EXCEPTION, std::move(md));
    }
    dbf_close(f);
}
