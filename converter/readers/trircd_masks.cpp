// The mask lists: akill.db and exclude.db, exception.db, and the SGLINE,
// SQLINE and SZLINE files. Each is a count followed by that many records; a
// record without a mask is read and dropped.
#include <memory>

#include "converter/clock.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"

namespace {

void keep_if_masked(int type, std::unique_ptr<MaskData> md) {
    if (md->mask) maskdata_add(type, std::move(md));
}

}  // namespace

void trircd_read_exceptions(DbFile& f, std::int32_t /*version*/, std::FILE* /*diag*/) {
    std::uint16_t count = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(f);
        md->limit = dbf_get_s16(f);
        md->who = dbf_get_text_field(f, 32);
        md->reason = dbf_get_str(f);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        keep_if_masked(MD_EXCEPTION, std::move(md));
    }
}

void trircd_read_masks(DbFile& f, int type, bool with_times) {
    std::uint16_t count = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(f);
        md->reason = dbf_get_str(f);
        md->who = dbf_get_text_field(f, 32);
        if (with_times) {
            md->time = static_cast<Time>(dbf_get_u32(f));
            md->expires = static_cast<Time>(dbf_get_u32(f));
        } else {
            md->time = now();  // the time of the conversion
        }
        keep_if_masked(type, std::move(md));
    }
}
