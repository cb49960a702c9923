// The reader of the Epona and Anope databases: detection, the load sequence
// and one loader per file of the data directory.
#pragma once

#include <cstdio>
#include <string>

#include "converter/source_type.hpp"

/// "Epona 1.3.x", "Epona 1.4.0" or "Epona/Anope 1.4.1+" from the version word
/// of chan.db when bot.db is readable too; nullptr otherwise.
const char* epona_detect(const std::string& dir);
/// Loads nick.db, chan.db, oper.db, exception.db and news.db, in that order.
/// Accepts no options.
void epona_load(const std::string& dir, int verbosity, const ReaderOptions& options);

// Each loads one file; warnings about single records go to diag.

/// nick.db: the nickname groups, then the nicknames joined to them.
void epona_load_nick(const std::string& dir, std::FILE* diag = stderr);
/// chan.db; needs the nicknames of nick.db in the store.
void epona_load_chan(const std::string& dir, std::FILE* diag = stderr);
/// oper.db: the user-count record and the autokill and line lists.
void epona_load_oper(const std::string& dir, std::FILE* diag = stderr);
/// exception.db: the session-limit exceptions.
void epona_load_exception(const std::string& dir, std::FILE* diag = stderr);
/// news.db: the news items.
void epona_load_news(const std::string& dir, std::FILE* diag = stderr);
