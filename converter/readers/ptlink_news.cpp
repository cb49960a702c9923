// news.db: the logon and oper news items.
#include "converter/readers/dbfile.hpp"
#include "converter/readers/news_items.hpp"
#include "converter/readers/ptlink.hpp"

void ptlink_load_news(const std::string& dir, std::FILE* /*diag*/) {
    std::uint16_t version = 0;
    DbHandle f = ptlink_open(dir, "news.db", 1, 1, version);
    if (!f) return;
    news_read_items(*f);
    dbf_close(f);
}
