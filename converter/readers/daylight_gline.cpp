// gline.db (IRCS 1.2): the G-lines, which become autokills on user@host.
#include <fmt/format.h>

#include <memory>

#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/store.hpp"

void ircs_read_gline(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        Text user = dbf_get_str(f);
        Text host = dbf_get_str(f);
        md->reason = dbf_get_str(f);
        md->who = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
        md->time = static_cast<Time>(dbf_get_u32(f));
        md->expires = static_cast<Time>(dbf_get_u32(f));
        // Half a mask would match far more than the G-line did.
        if (!user || !host) continue;
        md->mask = fmt::format("{}@{}", *user, *host);
        maskdata_add(MD_AKILL, std::move(md));
    }
}

void ircs_load_gline(const std::string& dir, std::FILE* /*diag*/) {
    daylight_read_file(dir, "gline.db", DAYLIGHT_VERSION, ircs_read_gline);
}
