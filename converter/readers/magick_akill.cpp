// akill.db: the autokills, raw records first and then each one's mask and
// reason.
#include <cstdio>
#include <memory>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t AKILL_BYTES = 44;
constexpr std::size_t AT_WHO = 8;
constexpr std::size_t AT_TIME = 40;

}  // namespace

void magick_read_akill(DbFile& f, std::int32_t, std::FILE*) {
    for (const RawRecord& rec : magick_get_raw_list(f, AKILL_BYTES, 2)) {
        auto md = std::make_unique<MaskData>();
        md->who = rec.text(AT_WHO, MAGICK_NAME_FIELD);
        md->time = rec.s32(AT_TIME);
        md->mask = dbf_get_str(f);
        md->reason = dbf_get_str(f);
        maskdata_add(MD_AKILL, std::move(md));
    }
}
