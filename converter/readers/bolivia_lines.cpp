// Bolivia's line-ban lists: gline.db, qline.db and zline.db, each a count
// and then that many records of strings.
#include <cstdio>
#include <memory>

#include "converter/readers/sirv_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::int32_t LINES_VERSION = 5;
constexpr const char* QLINE_REASON = "Unknown (imported from Bolivia IRC Services)";

// Reads a list whose records are mask, reason and who.
void read_lines(const std::string& dir, const char* name, int type) {
    DbHandle f = dbf_open_source(dir, name, LINES_VERSION, LINES_VERSION);
    std::int16_t count = dbf_get_s16(*f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(*f);
        md->reason = dbf_get_str(*f);
        md->who = dbf_get_str(*f).value_or("<unknown>");
        maskdata_add(type, std::move(md));
    }
    dbf_close(f);
}

}  // namespace

void bolivia_load_gline(const std::string& dir, std::FILE* /*diag*/) { read_lines(dir, "gline.db", MD_SGLINE); }

void bolivia_load_zline(const std::string& dir, std::FILE* /*diag*/) { read_lines(dir, "zline.db", MD_SZLINE); }

void bolivia_load_qline(const std::string& dir, std::FILE* /*diag*/) {
    DbHandle f = dbf_open_source(dir, "qline.db", LINES_VERSION, LINES_VERSION);
    std::int16_t count = dbf_get_s16(*f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto md = std::make_unique<MaskData>();
        md->mask = dbf_get_str(*f);
        md->reason = QLINE_REASON;
        md->who = "<unknown>";
        maskdata_add(MD_SQLINE, std::move(md));
    }
    dbf_close(f);
}
