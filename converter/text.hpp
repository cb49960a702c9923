// String routines whose exact behaviour the converter's output depends on.
#pragma once

#include <string>
#include <string_view>

/// Case-insensitive comparison through the C locale's lower-case mapping
/// (only A-Z fold); -1, 0 or 1.
int irc_stricmp(std::string_view a, std::string_view b);

/// The C locale's lower-case form of s: the key of the name lookups.
std::string irc_lower(std::string_view s);

/// strtok-style field splitter with one state for the whole program: a call
/// with a text starts on it, a call with nullptr continues after the previous
/// field. Fields are terminated in place; nullptr at the end.
char* split_field(char* text, const char* delimiters);

/// "dir/file" cut to fit a 1024-byte path buffer, as the readers compose
/// their file names.
std::string source_path(std::string_view dir, std::string_view file);

inline constexpr std::size_t PATH_BUFFER_SIZE = 1024;
