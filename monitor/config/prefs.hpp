// User-flag letters and the per-oper preference files "etc/<name>.pref"
// that keep an oper's flags across reconnections and restarts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/core/connection.hpp"
#include "monitor/config/userlist.hpp"

/// Added to the stored flags in a preference file; a value without it
/// makes the file invalid.
inline constexpr user_flags PREF_MARKER = FLAG_PREF_MARKER;

/// Characters of a preference file's first line that are read.
inline constexpr std::size_t PREF_LINE_MAX = 31;

/// "O", then the privilege letters set (M K D S), then the preference
/// letters set (k w y i o p x m n).
std::string flags_to_string(user_flags flags);

/// `flags` with `letters` applied: "+" adds (the initial mode), "-"
/// removes; preference letters always, privilege letters only when
/// `by_admin`; other characters are ignored.
user_flags apply_letters(user_flags flags, std::string_view letters, bool by_admin);

/// Applies `letters` to the chat's flags (see `apply_letters`), then stores
/// them under the chat's registration name (`save_prefs`).
void apply_flag_string(connection& conn, bool by_admin, std::string_view letters);

/// The preference file of registration name `name`, or none when the name
/// cannot name a file (empty, or holding a "/").
std::optional<std::string> pref_path(std::string_view name);

/// Applies `letters` to the stored flags of every oper entry named `name`
/// that has a password, then writes the first such-named entry's flags with
/// the marker to its preference file; a file that cannot be written is
/// reported to the opers.
void save_prefs(std::string_view name, std::string_view letters, bool by_admin);

/// Part of adding an oper entry: sets the privilege bits named in the O:
/// line's `letters`, then adds the flags of its preference file; while the
/// oper has no preference file, the report categories among `letters`
/// stand for it. A file without the marker is reported to the opers and
/// removed.
void load_prefs(oper_entry& entry, std::string_view letters);
