// The reader of the Daylight and IRCS 1.2 databases: detection, the two load
// sequences and one loader per file. The two packages share one family of
// layouts; the files both have are read by one loader that takes the variant.
#pragma once

#include <cstdio>
#include <string>

#include "converter/readers/dbfile.hpp"
#include "converter/source_type.hpp"

/// Which of the two packages wrote a shared file (nick.db, chan.db, oper.db).
enum class DaylightVariant : int { daylight = 0, ircs = 1 };

/// "Daylight" when services.conn is readable; nullptr otherwise.
const char* daylight_detect(const std::string& dir);
/// "IRCS 1.2" when gline.db is readable; nullptr otherwise.
const char* ircs_detect(const std::string& dir);
/// Loads nick.db, chan.db, oper.db, akill.db, exception.db and news.db, in
/// that order. Accepts no options.
void daylight_load(const std::string& dir, int verbosity, const ReaderOptions& options);
/// Loads nick.db, chan.db, oper.db and gline.db, in that order. Accepts no
/// options.
void ircs_load(const std::string& dir, int verbosity, const ReaderOptions& options);

// Each opens, reads and closes one file; warnings about single records go to
// diag.

/// nick.db: nicknames with their groups and memos; linked nicknames join the
/// group of the nickname they link to once the whole file is read.
void daylight_load_nick(const std::string& dir, DaylightVariant variant, std::FILE* diag = stderr);
/// chan.db; needs the nicknames of nick.db in the store.
void daylight_load_chan(const std::string& dir, DaylightVariant variant, std::FILE* diag = stderr);
/// oper.db: the services operator lists and the user-count record.
void daylight_load_oper(const std::string& dir, DaylightVariant variant, std::FILE* diag = stderr);
/// akill.db (Daylight): the autokills.
void daylight_load_akill(const std::string& dir, std::FILE* diag = stderr);
/// exception.db (Daylight): the session-limit exceptions.
void daylight_load_exception(const std::string& dir, std::FILE* diag = stderr);
/// news.db (Daylight): the news items.
void daylight_load_news(const std::string& dir, std::FILE* diag = stderr);
/// gline.db (IRCS 1.2): the G-lines, kept as autokills.
void ircs_load_gline(const std::string& dir, std::FILE* diag = stderr);

// The same files read from a handle already positioned behind the version
// word (the loaders above open and check it); the handle stays open.

void daylight_read_nick(DbFile& f, DaylightVariant variant, std::FILE* diag);
void daylight_read_chan(DbFile& f, DaylightVariant variant, std::FILE* diag);
void daylight_read_oper(DbFile& f, DaylightVariant variant);
void daylight_read_akill(DbFile& f);
void daylight_read_exception(DbFile& f);
void daylight_read_news(DbFile& f);
void ircs_read_gline(DbFile& f);
