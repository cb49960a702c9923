// The file tests of package detection.
#pragma once

#include <string_view>

/// True when "dir/file" fits a path buffer (1023 characters) and names a
/// readable file. A path that would have to be cut counts as absent: the cut
/// text could name the directory itself, or another file, and pass.
bool source_file_readable(std::string_view dir, std::string_view file);

/// True when "dir/file" fits a path buffer uncut.
bool source_path_fits(std::string_view dir, std::string_view file);
