// news.db (Daylight): the logon and oper news items.
#include "converter/readers/daylight.hpp"
#include "converter/readers/daylight_common.hpp"
#include "converter/readers/news_items.hpp"

void daylight_read_news(DbFile& f) {
    news_read_items(f);
}

void daylight_load_news(const std::string& dir, std::FILE* /*diag*/) {
    daylight_read_file(dir, "news.db", DAYLIGHT_VERSION, daylight_read_news);
}
