// trigger.db: the clone-limit exceptions, raw records first and then their
// host masks.
#include <cstdio>
#include <memory>

#include "converter/clock.hpp"
#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr SirvVersions TRIGGER_VERSIONS = {{5, 6, 5}, {8, 6, 5}};

constexpr std::size_t TRIGGER_RECORD = 56;
constexpr std::size_t T_LIMIT = 4;
constexpr std::size_t T_WHO = 8;

constexpr std::int32_t LIMIT_MAX = 32767;

}  // namespace

void sirv_load_trigger(const std::string& dir, SirvFamily family, std::FILE* /*diag*/) {
    sirv_check_family(family, "sirv_load_trigger");
    DbHandle f = sirv_open(dir, "trigger.db", family, TRIGGER_VERSIONS);
    std::int16_t count = dbf_get_s16(*f);
    std::vector<std::unique_ptr<MaskData>> records;
    // Each record is followed later by its mask: a count that the rest of
    // the file cannot hold fails now, as the mask reads would.
    records.reserve(sirv_room_for(*f, count > 0 ? count : 0, TRIGGER_RECORD + SIRV_MIN_STRING));
    Time stamp = now();
    for (std::int16_t i = 0; i < count; ++i) {
        RawRecord r = sirv_get_raw(*f, TRIGGER_RECORD);
        auto md = std::make_unique<MaskData>();
        std::int32_t limit = r.s32(T_LIMIT);
        md->limit = static_cast<std::int16_t>(limit > LIMIT_MAX ? LIMIT_MAX : limit);
        md->who = r.text(T_WHO, 32);
        md->reason = "(unknown)";
        md->time = stamp;
        records.push_back(std::move(md));
    }
    for (auto& md : records) {
        md->mask = dbf_get_str(*f);
        maskdata_add(MD_EXCEPTION, std::move(md));
    }
    dbf_close(f);
}
