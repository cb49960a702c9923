/*
 * Reads news items field by field in file order and hands each one to the store, singly or as a
 * counted list.
 */
#include "converter/readers/news_items.hpp"

#include <memory>

#include "converter/store.hpp"

namespace {

constexpr std::size_t WHO_FIELD = 32;

}  // namespace

void news_read_item(DbFile& f) {
    auto item = std::make_unique<NewsItem>();
    item->type = dbf_get_s16(f);
    item->num = static_cast<std::int32_t>(dbf_get_u32(f));
    item->text = dbf_get_str(f);
    item->who = dbf_get_text_field(f, WHO_FIELD);
    item->time = static_cast<Time>(dbf_get_u32(f));
    news_add(std::move(item));
}

void news_read_items(DbFile& f) {
    std::int16_t count = dbf_get_s16(f);
    // A zero or negative count reads no items.
    for (std::int16_t i = 0; i < count; ++i) news_read_item(f);
}
