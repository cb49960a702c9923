// news.db: the logon and oper news items, in file order.
#include <cstdio>
#include <memory>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/trircd_files.hpp"
#include "converter/store.hpp"

void trircd_read_news(DbFile& f, std::int32_t /*version*/, std::FILE* /*diag*/) {
    std::uint16_t count = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<NewsItem>();
        item->type = dbf_get_s16(f);
        item->num = static_cast<std::int32_t>(dbf_get_u32(f));
        item->text = dbf_get_str(f);
        item->who = dbf_get_text_field(f, 32);
        item->time = static_cast<Time>(dbf_get_u32(f));
        news_add(std::move(item));
    }
}
