// news.db: the logon and oper news items.
#include "converter/readers/dbfile.hpp"
#include "converter/readers/epona.hpp"
#include "converter/readers/news_items.hpp"

void epona_load_news(const std::string& dir, std::FILE* /*diag*/) {
    DbHandle f = dbf_open_source(dir, "news.db", 9, 9);
    news_read_items(*f);
    dbf_close(f);
}
