// The reader of the SirvNET, Auspice and Bolivia databases: detection, the
// three load sequences and one loader per file of the data directory. The
// three packages share most file layouts; the shared loaders take the
// family whose variant of the layout they read.
#pragma once

#include <cstdio>
#include <string>

#include "converter/source_type.hpp"

/// The package family a shared loader reads for. The values are the
/// families' type numbers; any other value is refused by the loaders.
enum class SirvFamily : int {
    sirv = 0,
    auspice = 1,
    bolivia = 2,
};

/// "SirvNET 1.x" to "SirvNET 2.9.0" from the version word of trigger.db,
/// unless the directory is Auspice's or Bolivia's; nullptr otherwise.
const char* sirv_detect(const std::string& dir);
/// "Auspice 2.5.x" or "Auspice 2.6/2.7" from the version word of chan.db
/// when admin.db is readable too; nullptr otherwise.
const char* auspice_detect(const std::string& dir);
/// "Bolivia" when jupenick.db is readable; nullptr otherwise.
const char* bolivia_detect(const std::string& dir);

/// nick.db, chan.db, memo.db, os_sa.db, os_sop.db, akill.db, trigger.db.
void sirv_load(const std::string& dir, int verbosity, const ReaderOptions& options);
/// nick.db, chan.db, memo.db, admin.db, akill.db, trigger.db.
void auspice_load(const std::string& dir, int verbosity, const ReaderOptions& options);
/// nick.db, chan.db, memo.db, akill.db, trigger.db, gline.db, qline.db,
/// zline.db.
void bolivia_load(const std::string& dir, int verbosity, const ReaderOptions& options);

// Each loads one file; warnings about single records go to diag. The shared
// loaders throw FatalError for a family outside the three.

/// nick.db: the nicknames, each with a group of its own; linked Auspice
/// nicknames then join the group of the nickname they name.
void sirv_load_nick(const std::string& dir, SirvFamily family, std::FILE* diag = stderr);
/// chan.db; needs the nicknames of nick.db in the store.
void sirv_load_chan(const std::string& dir, SirvFamily family, std::FILE* diag = stderr);
/// memo.db: the memo boxes of the nicknames' groups.
void sirv_load_memo(const std::string& dir, SirvFamily family, std::FILE* diag = stderr);
/// akill.db: the autokills.
void sirv_load_akill(const std::string& dir, SirvFamily family, std::FILE* diag = stderr);
/// trigger.db: the clone-limit exceptions.
void sirv_load_trigger(const std::string& dir, SirvFamily family, std::FILE* diag = stderr);
/// os_sa.db (SirvNET): services administrators.
void sirv_load_os_sa(const std::string& dir, std::FILE* diag = stderr);
/// os_sop.db (SirvNET): services operators.
void sirv_load_os_sop(const std::string& dir, std::FILE* diag = stderr);
/// admin.db (Auspice): services administrators and operators.
void auspice_load_admin(const std::string& dir, std::FILE* diag = stderr);
/// gline.db (Bolivia): the SGLINE list.
void bolivia_load_gline(const std::string& dir, std::FILE* diag = stderr);
/// qline.db (Bolivia): the SQLINE list.
void bolivia_load_qline(const std::string& dir, std::FILE* diag = stderr);
/// zline.db (Bolivia): the SZLINE list.
void bolivia_load_zline(const std::string& dir, std::FILE* diag = stderr);
