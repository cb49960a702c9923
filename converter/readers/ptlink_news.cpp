// news.db: the logon and oper news items.
#include <memory>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"

void ptlink_load_news(const std::string& dir, std::FILE* /*diag*/) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "news.db", 1, 1, version);
    if (!f) return;
    std::int16_t count = dbf_get_s16(*f);
    for (std::int16_t i = 0; i < count; ++i) {
        auto item = std::make_unique<NewsItem>();
        item->type = dbf_get_s16(*f);
        item->num = static_cast<std::int32_t>(dbf_get_u32(*f));
        item->text = dbf_get_str(*f);
        item->who = dbf_get_text_field(*f, 32);
        item->time = static_cast<Time>(dbf_get_u32(*f));
        news_add(std::move(item));
    }
    dbf_close(f);
}
