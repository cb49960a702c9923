// The news item record that the Epona-derived formats share: type, number,
// text, setter and time.
#pragma once

#include "converter/readers/dbfile.hpp"

/// Reads one news item and adds it to the store.
void news_read_item(DbFile& f);

/// Reads a signed 16-bit count and then that many news items.
void news_read_items(DbFile& f);
