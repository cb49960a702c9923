// Pieces shared by the PTlink file loaders: the header every file starts
// with, and the check of the password method that nick.db and chan.db
// records carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "converter/readers/dbfile.hpp"

/// The password methods met during one conversion: the first one, and
/// whether each of the two warnings has been given.
struct PtlinkPasswordMethods {
    std::optional<std::uint16_t> first;
    bool mixed_warned = false;
    bool md5_warned = false;
};

inline constexpr std::uint16_t PTLINK_METHOD_PLAIN = 0;
inline constexpr std::uint16_t PTLINK_METHOD_MD5 = 3;

/// Checks one record's password method: warns once per conversion about
/// mixed methods and (when `md5_warning`) about MD5 passwords; throws
/// FatalError for a method the importing services cannot use.
void ptlink_check_method(PtlinkPasswordMethods& methods, std::uint16_t method, const DbFile& f, bool md5_warning,
                         std::FILE* diag);

/// Opens dir/name and checks its header (the byte 0xFF, then a u16 version
/// within [lowest, highest]). None when the file is absent or cannot be
/// opened, or its path does not fit uncut; throws FatalError("Wrong version
/// number on <path>") for a bad header. The version goes to `version`.
DbHandle ptlink_open(const std::string& dir, std::string_view name, std::uint16_t lowest, std::uint16_t highest,
                     std::uint16_t& version);

/// Warns, with the explanation, when the number of records read from the
/// file at `path` differs from the number its header announced.
void ptlink_check_count(std::string_view path, std::uint32_t expected, std::uint32_t counted, const char* what,
                        std::FILE* diag);
