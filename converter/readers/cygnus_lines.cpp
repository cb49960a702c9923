/*
 * Breaks a text database into lines, fields and numbers for the readers built on it.
 * LineReader::next loads one line, line_tag or read_version_line starts split_field on it, and
 * next_field and rest_of_line carry on from the position split_field keeps between calls. That
 * shared position means one line is taken apart at a time, with its fields consumed in order. The
 * number parsers return nothing for a bad field and leave the fallback to the caller, whereas a
 * file that cannot be opened or has the wrong version throws FatalError.
 */
#include "converter/readers/cygnus_lines.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "converter/clock.hpp"
#include "converter/errors.hpp"
#include "converter/text.hpp"

namespace cygnus {

namespace {
constexpr const char* FIELD_DELIMITERS = " \r\n";
constexpr const char* LINE_END = "\r\n";
}  // namespace

FilePtr open_data_file(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "r"));
    if (!f) throw FatalError(fmt::format("Cannot open {}: {}\n", path, std::strerror(errno)));
    return f;
}

bool LineReader::next() {
    if (!std::fgets(buf_, sizeof buf_, file_)) return false;
    ++line_;
    return true;
}

void line_warning(const LineReader& reader, std::string_view message) {
    fmt::print(reader.diag(), "{}:{}: {}\n", reader.path(), reader.line(), message);
}

char* next_field() {
    return split_field(nullptr, FIELD_DELIMITERS);
}

char* rest_of_line() {
    // Blanks are not delimiters here, so a reason or memo text keeps its inner spaces; a remainder
    // of blanks alone ends as an empty string, not nullptr.
    char* p = split_field(nullptr, LINE_END);
    if (!p) return nullptr;
    while (*p == ' ') ++p;
    return p;
}

std::string_view line_tag(char* line) {
    char* tag = split_field(line, FIELD_DELIMITERS);
    if (!tag) return {};
    std::string_view t(tag);
    return t.substr(0, 2);
}

std::optional<long> parse_signed(const char* s) {
    if (!s || !*s) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // The number must fill the whole field: "-5" passes, while "12x" and "x" give no value.
    if (end == s || *end != '\0') return std::nullopt;
    return v;
}

std::optional<unsigned long> parse_unsigned(const char* s) {
    if (!s || !*s) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s, &end, 10);
    if (end == s || *end != '\0') return std::nullopt;
    return v;
}

int c_atoi(const char* s) {
    // Unlike the parsers above, this takes leading digits and ignores what follows: "12x" gives
    // 12, and text without digits gives 0.
    return static_cast<int>(std::strtol(s, nullptr, 10));
}

std::optional<Time> parse_time(const char* s) {
    auto v = parse_unsigned(s);
    if (!v) return std::nullopt;
    return static_cast<Time>(static_cast<std::uint32_t>(*v));
}

Time time_or_now(const LineReader& reader, const char* field) {
    if (auto t = parse_time(field)) return *t;
    line_warning(reader, "time is not a valid number; setting to current time");
    return now();
}

void read_version_line(LineReader& reader, const char* tag) {
    char* first = nullptr;
    char* version = nullptr;
    // This consumes a line, so it has to run before the tag loop; an empty file ends in the same
    // "missing" error as a wrong tag.
    if (reader.next()) {
        first = split_field(reader.text(), FIELD_DELIMITERS);
        if (first && std::strcmp(first, tag) == 0) version = next_field();
    }
    if (!version) throw FatalError(fmt::format("{}: Version number missing\n", reader.path()));
    int v = c_atoi(version);
    if (v != 3) {
        throw FatalError(
            fmt::format("{}: Bad version number (expected 3, got {})\n", reader.path(), v));
    }
}

void check_line(const LineReader& reader, std::span<const CountCheck> checks) {
    for (const CountCheck& c : checks) {
        char* field = next_field();
        // Numbers are matched to the checks by position, so the first missing one ends the
        // comparison.
        if (!field) {
            std::fputs("Warning: check line corrupt; database may be invalid\n", reader.diag());
            return;
        }
        int expected = c_atoi(field);
        if (expected != c.found) {
            fmt::print(reader.diag(),
                       "Warning: bad {} count ({} expected, {} found)--database may be corrupt\n",
                       c.what, expected, c.found);
        }
    }
}

}  // namespace cygnus
