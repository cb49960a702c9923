// clone.db: the hosts allowed more clients than the clone limit, raw records
// first and then each one's host mask and reason.
#include <cstdio>
#include <memory>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t CLONE_BYTES = 48;
constexpr std::size_t AT_LIMIT = 4;
constexpr std::size_t AT_WHO = 12;
constexpr std::size_t AT_TIME = 44;

}  // namespace

void magick_read_clone(DbFile& f, std::int32_t, std::FILE*) {
    std::int32_t num = 0;
    for (const RawRecord& rec : magick_get_raw_list(f, CLONE_BYTES, 2)) {
        auto md = std::make_unique<MaskData>();
        md->num = ++num;  // numbered from 1 in file order
        md->limit = rec.s16(AT_LIMIT);
        md->who = rec.text(AT_WHO, MAGICK_NAME_FIELD);
        md->time = rec.s32(AT_TIME);
        md->mask = dbf_get_str(f);
        md->reason = dbf_get_str(f);
        maskdata_add(MD_EXCEPTION, std::move(md));
    }
}
