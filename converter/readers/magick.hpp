// The reader of the Magick 1.4 and Wrecked 1.2 databases: one file layout
// for both packages, told apart by the version word every file carries.
// Detection, the two load sequences and one loader per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/readers/dbfile.hpp"
#include "converter/source_type.hpp"

inline constexpr std::int32_t MAGICK_VERSION = 5;
inline constexpr std::int32_t WRECKED_VERSION = 6;

/// "Magick 1.4b2" when message.db carries version word 5; nullptr otherwise.
const char* magick_detect(const std::string& dir);
/// "Wrecked 1.2.0" when message.db carries version word 6; nullptr otherwise.
const char* wrecked_detect(const std::string& dir);
/// Load nick.db, chan.db, memo.db, sop.db, akill.db, clone.db and
/// message.db in that order, each of which must carry the package's version
/// word. Accept no options.
void magick_load(const std::string& dir, int verbosity, const ReaderOptions& options);
void wrecked_load(const std::string& dir, int verbosity, const ReaderOptions& options);

// Each opens one file of `dir`, which must carry exactly `version`, and reads
// it into the store; warnings about single records go to diag.

/// nick.db: nicknames with their groups, then the linked ones joined to the
/// group of the nickname they link to.
void magick_load_nick(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// chan.db; needs the nicknames of nick.db in the store.
void magick_load_chan(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// memo.db: the memo boxes of the nicknames' groups.
void magick_load_memo(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// sop.db: the services operators, who become services administrators.
void magick_load_sop(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// akill.db: the autokills.
void magick_load_akill(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// clone.db: the clone-limit exceptions.
void magick_load_clone(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);
/// message.db: the logon and operator news.
void magick_load_message(const std::string& dir, std::int32_t version, std::FILE* diag = stderr);

// The same readers on a file already open and positioned behind its version
// word (which the caller has checked): the loaders above open and close the
// file around them, and the fuzz targets feed them from memory.

void magick_read_nick(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_chan(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_memo(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_sop(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_akill(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_clone(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
void magick_read_message(DbFile& f, std::int32_t version, std::FILE* diag = stderr);
