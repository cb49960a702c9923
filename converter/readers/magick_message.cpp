// message.db: the logon and operator news, raw records first and then their
// texts.
#include <cstdio>
#include <memory>

#include "converter/readers/magick.hpp"
#include "converter/readers/magick_common.hpp"
#include "converter/store.hpp"

namespace {

constexpr std::size_t MESSAGE_BYTES = 44;
constexpr std::size_t AT_TYPE = 4;
// Magick's type is a 16-bit field, so its author follows at offset 6 (and two
// bytes of padding before the time); Wrecked's type is a full word.
constexpr std::size_t MAGICK_AT_AUTHOR = 6;
constexpr std::size_t WRECKED_AT_AUTHOR = 8;
constexpr std::size_t AT_TIME = 40;

}  // namespace

void magick_read_message(DbFile& f, std::int32_t version, std::FILE*) {
    const std::size_t at_author = version == MAGICK_VERSION ? MAGICK_AT_AUTHOR : WRECKED_AT_AUTHOR;
    std::vector<RawRecord> records = magick_get_raw_list(f, MESSAGE_BYTES, 1);
    for (const RawRecord& rec : records) {
        auto item = std::make_unique<NewsItem>();
        item->type = rec.s16(AT_TYPE);
        item->who = rec.text(at_author, MAGICK_NAME_FIELD);
        item->time = rec.s32(AT_TIME);
        item->text = dbf_get_str(f);
        news_add(std::move(item));
    }
}
