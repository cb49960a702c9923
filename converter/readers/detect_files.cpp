/*
 * Measures the joined path before access() is asked, so an overlong path is refused without
 * touching the disk.
 */
#include "converter/readers/detect_files.hpp"

#include <unistd.h>

#include "converter/text.hpp"

bool source_path_fits(std::string_view dir, std::string_view file) {
    // The 1 is the slash: with "chan.db" (7) a directory of 1015 characters just fits, 1015 + 1 +
    // 7 = 1023.
    return dir.size() + 1 + file.size() <= PATH_BUFFER_SIZE - 1;
}

bool source_file_readable(std::string_view dir, std::string_view file) {
    return source_path_fits(dir, file) && ::access(source_path(dir, file).c_str(), R_OK) == 0;
}
