// Reading the line-oriented settings files: bounded lines, ":"-separated
// fields, and the bounded copies of the fixed-size settings.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Longest line of a settings file; the rest of a longer line is dropped.
inline constexpr std::size_t SETTINGS_LINE_MAX = 511;
/// Most fields taken from one line; the rest of the line is ignored.
inline constexpr std::size_t SETTINGS_FIELDS_MAX = 80;

/// The next line of `f` without its line end, cut to SETTINGS_LINE_MAX
/// characters; none at end of file.
std::optional<std::string> read_settings_line(std::FILE* f);

/// The non-empty ":"-separated fields of `line`, at most SETTINGS_FIELDS_MAX.
std::vector<std::string_view> split_fields(std::string_view line);

/// At most `n` characters of `text`.
std::string bounded(std::string_view text, std::size_t n);

/// Splits "user@host" into a user mask (9) and a host mask (79, cut at the
/// first space); without "@" the user is "*" and the whole text the host.
void split_user_host(std::string_view mask, std::string& user, std::string& host);
