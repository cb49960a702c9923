// news.db: the logon and oper news items, in file order.
#include <cstdio>

#include "converter/readers/dbfile.hpp"
#include "converter/readers/news_items.hpp"
#include "converter/readers/trircd_files.hpp"

void trircd_read_news(DbFile& f, std::int32_t /*version*/, std::FILE* /*diag*/) {
    std::uint16_t count = dbf_get_u16(f);
    for (std::uint32_t i = 0; i < count; ++i) news_read_item(f);
}
