// Pieces shared by the Epona/Anope file loaders: the memo record that nick.db
// and chan.db both use.
#pragma once

#include <vector>

#include "converter/readers/dbfile.hpp"
#include "converter/records.hpp"

/// Reads `count` memo records (none when count is negative) into `memos`.
void epona_read_memos(DbFile& f, std::int16_t count, MemoList& memos);
