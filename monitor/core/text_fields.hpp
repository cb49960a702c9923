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

/// Like `split_fields`, but field number `index` (counted as split_fields
/// counts), when it begins with "[" and its "]" is followed by ":" or the
/// end, is one field without its brackets, colons and all: how an IPv6
/// address or mask is written in a settings line ("S:[::1]:6667",
/// "O:[*@2001:db8::/32]:name:..."). Other fields keep their brackets.
std::vector<std::string_view> split_bracketed_fields(std::string_view line, std::size_t index);

/// `mask` as a bracketed field when it holds ":", else as it is: the form
/// `split_bracketed_fields` reads back.
std::string bracketed_field(std::string_view mask);

/// At most `n` characters of `text`.
std::string bounded(std::string_view text, std::size_t n);

/// Splits "user@host" into a user mask (USER_MASK_LEN) and a host mask
/// (HOST_MASK_LEN, cut at the first space); without "@" the user is "*" and
/// the whole text the host.
void split_user_host(std::string_view mask, std::string& user, std::string& host);
