// akill.db: the autokills.
#include <memory>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"

void ptlink_load_akill(const std::string& dir, std::FILE* /*diag*/) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "akill.db", 1, 1, version);
    if (!f) return;
    std::int16_t count = dbf_get_s16(*f);
    // A zero or negative count adds no autokills.
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(*f);
        md->reason = dbf_get_str(*f);
        md->who = dbf_get_text_field(*f, 32);
        md->time = static_cast<Time>(dbf_get_u32(*f));
        md->expires = static_cast<Time>(dbf_get_u32(*f));
        // The mask is tested only after all five fields are read, so that dropping an entry
        // without one still leaves the file at the start of the next entry.
        if (md->mask) maskdata_add(MD_AKILL, std::move(md));
    }
    dbf_close(f);
}
