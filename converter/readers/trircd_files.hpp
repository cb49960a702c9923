// The readers of the single trircd 4.26 files, each reading the records of
// an open file positioned behind its version word. trircd.cpp lists them in
// its table of files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "converter/readers/dbfile.hpp"

/// nick.db: nicknames with their groups, then the links between them.
void trircd_read_nick(DbFile& f, std::int32_t version, std::FILE* diag);
/// ajoin.db: automatic joins, authentication codes, ignore lists and
/// information lines of the groups of nick.db.
void trircd_read_ajoin(DbFile& f, std::int32_t version, std::FILE* diag);
/// chan.db: channels; needs the nicknames in the store.
void trircd_read_chan(DbFile& f, std::int32_t version, std::FILE* diag);
/// cforbid.db: the autokick times of the channels of chan.db.
void trircd_read_cforbid(DbFile& f, std::int32_t version, std::FILE* diag);
/// oper.db: services administrators and operators, the user-count record
/// and the super-user password.
void trircd_read_oper(DbFile& f, std::int32_t version, std::FILE* diag);
/// akill.db, exclude.db and the SGLINE, SQLINE and SZLINE files: mask,
/// reason and setter, and with `with_times` the time set and the expiry,
/// into the mask list `type`.
void trircd_read_masks(DbFile& f, int type, bool with_times);
/// exception.db: session-limit exceptions.
void trircd_read_exceptions(DbFile& f, std::int32_t version, std::FILE* diag);
/// news.db: the news items.
void trircd_read_news(DbFile& f, std::int32_t version, std::FILE* diag);
