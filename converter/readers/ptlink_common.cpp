/*
 * Opens a database file and vets its header, checks the password method of one record at a time,
 * and compares record totals once reading is done. The warnings share the caller's
 * PtlinkPasswordMethods, so one such object has to serve a whole conversion for each to appear
 * once. Bad headers and unusable methods throw FatalError, while mixed methods and wrong counts
 * only print to `diag`.
 */
#include "converter/readers/ptlink_common.hpp"

#include <fmt/format.h>

#include "converter/errors.hpp"
#include "converter/readers/detect_files.hpp"
#include "converter/text.hpp"

namespace {

constexpr std::int32_t HEADER_MARK = 0xFF;

}  // namespace

void ptlink_check_method(PtlinkPasswordMethods& methods, std::uint16_t method, const DbFile& f, bool md5_warning,
                         std::FILE* diag) {
    if (!methods.first) {
        // The first method stays the reference: methods 3, 3, 0 warn at the third record, since
        // plain passwords count as a method here too.
        methods.first = method;
    } else if (method != *methods.first && !methods.mixed_warned) {
        std::fputs("Warning: mixed encryption methods in use; some passwords may not be usable.\n", diag);
        methods.mixed_warned = true;
    }
    if (method == PTLINK_METHOD_PLAIN) return;
    if (method == PTLINK_METHOD_MD5) {
        if (md5_warning && !methods.md5_warned) {
            std::fputs("Warning: passwords are encrypted; be sure to be sure to enable the MD5\n"
                       "         encryption module in your Services configuration.\n",
                       diag);
            methods.md5_warned = true;
        }
        return;
    }
    throw FatalError(
        fmt::format("{}: password encrypted with unsupported method {}, aborting\n", f.filename, method));
}

DbHandle ptlink_open(const std::string& dir, std::string_view name, std::uint16_t lowest, std::uint16_t highest,
                     std::uint16_t& version) {
    // A cut path could name the directory itself or another file.
    if (!source_path_fits(dir, name)) return nullptr;
    DbHandle f = dbf_open_read(source_path(dir, name));
    if (!f) return nullptr;
    std::int32_t mark = 0;
    std::uint16_t found = 0;
    // The reads run left to right and stop at the first failure, so a truncated header is reported
    // like a version out of range.
    if (dbf_read_u8(mark, *f) != 0 || mark != HEADER_MARK || dbf_read_u16(found, *f) != 0 || found < lowest ||
        found > highest) {
        throw FatalError(fmt::format("Wrong version number on {}\n", f->filename));
    }
    version = found;
    return f;
}

void ptlink_check_count(std::string_view path, std::uint32_t expected, std::uint32_t counted, const char* what,
                        std::FILE* diag) {
    if (expected == counted) return;
    // Both counts print as signed numbers, so 0xFFFFFFFF appears as -1.
    fmt::print(diag,
               "{}: warning: expected {} {}, got {}\n"
               "    This means that your data files may be corrupt.  It may also be the\n"
               "    result of a bug in some versions of PTlink Services.\n",
               path, static_cast<std::int32_t>(expected), what, static_cast<std::int32_t>(counted));
}
