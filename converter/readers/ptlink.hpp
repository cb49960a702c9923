// The reader of the PTlink services databases: detection, the load sequence
// and one loader per file. Every file is optional: a file that cannot be
// opened is skipped without a message.
#pragma once

#include <cstdio>
#include <string>

#include "converter/readers/ptlink_common.hpp"
#include "converter/source_type.hpp"

/// "PTlink" when vline.db is readable; nullptr otherwise.
const char* ptlink_detect(const std::string& dir);
/// Loads nick.db, chan.db, oper.db, akill.db and news.db, in that order.
/// Accepts no options.
void ptlink_load(const std::string& dir, int verbosity, const ReaderOptions& options);

// Each loads one file; warnings about single records go to diag. nick.db and
// chan.db share the password methods seen during the conversion.

/// nick.db: the nicknames with their groups, then the links between them.
void ptlink_load_nick(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag = stderr);
/// chan.db; needs the nicknames of nick.db in the store.
void ptlink_load_chan(const std::string& dir, PtlinkPasswordMethods& methods, std::FILE* diag = stderr);
/// oper.db: services administrators and operators, the user-count record.
void ptlink_load_oper(const std::string& dir, std::FILE* diag = stderr);
/// akill.db: the autokills.
void ptlink_load_akill(const std::string& dir, std::FILE* diag = stderr);
/// news.db: the news items.
void ptlink_load_news(const std::string& dir, std::FILE* diag = stderr);
