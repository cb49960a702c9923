// akill.db: the autokills, raw records first and then their strings.
#include <cstdio>
#include <memory>

#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr SirvVersions AKILL_VERSIONS = {{5, 6, 5}, {8, 6, 5}};

constexpr std::size_t AKILL_RECORD = 64;
constexpr std::size_t A_WHO = 8;
constexpr std::size_t A_TIME = 40;
constexpr std::size_t A_EXPIRES = 44;

}  // namespace

void sirv_load_akill(const std::string& dir, SirvFamily family, std::FILE* /*diag*/) {
    sirv_check_family(family, "sirv_load_akill");
    DbHandle f = sirv_open(dir, "akill.db", family, AKILL_VERSIONS);
    std::int16_t count = dbf_get_s16(*f);
    std::vector<std::unique_ptr<MaskData>> records;
    // Each record is followed later by two strings: a count that the rest of
    // the file cannot hold fails now, as its string reads would.
    records.reserve(sirv_room_for(*f, count > 0 ? count : 0, AKILL_RECORD + 2 * SIRV_MIN_STRING));
    for (std::int16_t i = 0; i < count; ++i) {
        RawRecord r = sirv_get_raw(*f, AKILL_RECORD);
        auto md = std::make_unique<MaskData>();
        md->who = r.text(A_WHO, 32);
        md->time = r.s32(A_TIME);
        md->expires = r.s32(A_EXPIRES);
        records.push_back(std::move(md));
    }
    for (auto& md : records) {
        md->mask = dbf_get_str(*f);
        md->reason = dbf_get_str(*f);
        maskdata_add(MD_AKILL, std::move(md));
    }
    dbf_close(f);
}
