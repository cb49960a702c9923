// Pieces shared by the Epona/Anope file loaders: the run structure of nick.db
// and chan.db, and the memo record that both files use.
#pragma once

#include <vector>

#include "converter/readers/dbfile.hpp"
#include "converter/records.hpp"

/// Reads a record-introducing byte: true for 1 (a record follows), false for
/// 0 (the run ends); anything else, end of file included, is corruption.
bool epona_next_in_run(DbFile& f);

/// Reads `count` memo records (none when count is negative) into `memos`.
void epona_read_memos(DbFile& f, std::int16_t count, std::vector<Memo>& memos);
