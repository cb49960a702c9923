// news.db (Daylight): the logon and oper news items.
#include <memory>

#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/store.hpp"

void daylight_read_news(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto item = std::make_unique<NewsItem>();
        item->type = dbf_get_s16(f);
        item->num = static_cast<std::int32_t>(dbf_get_u32(f));
        item->text = dbf_get_str(f);
        item->who = dbf_get_text_field(f, DAYLIGHT_NICK_FIELD);
        item->time = static_cast<Time>(dbf_get_u32(f));
        news_add(std::move(item));
    }
}

void daylight_load_news(const std::string& dir, std::FILE* /*diag*/) {
    daylight_read_file(dir, "news.db", DAYLIGHT_VERSION, daylight_read_news);
}
