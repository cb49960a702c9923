// What the three Cygnus files share: reading them line by line, their
// fields, number fields, the version line and the check line.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "converter/records.hpp"

namespace cygnus {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

/// Opens a Cygnus data file; throws FatalError "Cannot open ..." on failure.
FilePtr open_data_file(const std::string& path);

/// Reads a stream in lines of at most 4095 characters (a longer line comes
/// as several), numbering them from 1. Its messages go to `diag`.
class LineReader {
  public:
    LineReader(std::FILE* file, const std::string& path, std::FILE* diag)
        : file_(file), path_(path), diag_(diag) {}
    /// Reads the next line; false at the end of the file.
    bool next();
    /// The current line, modifiable in place by the field splitter.
    char* text() { return buf_; }
    int line() const { return line_; }
    const std::string& path() const { return path_; }
    std::FILE* diag() const { return diag_; }

  private:
    std::FILE* file_;
    std::string path_;
    std::FILE* diag_;
    int line_ = 0;
    char buf_[4096] = {};
};

/// Prints "path:line: message\n" on the reader's diagnostics stream.
void line_warning(const LineReader& reader, std::string_view message);

/// The next ordinary field of the current line (blank/CR/LF separated).
char* next_field();
/// The rest of the line after the previous field, leading blanks removed;
/// nullptr when nothing at all follows.
char* rest_of_line();
/// Fills `fields` with the next ordinary fields, then returns the rest of
/// the line; nullptr when the line ends before all of them are there.
template <std::size_t N>
char* fields_then_rest(std::array<char*, N>& fields) {
    for (char*& field : fields) {
        if (!(field = next_field())) return nullptr;
    }
    return rest_of_line();
}
/// The tag of a line (its first field's first two characters), or empty for
/// a line without fields; starts the splitter on the line.
std::string_view line_tag(char* line);

/// One row of a file's table of line tags.
template <class State>
struct LineHandler {
    std::string_view tag;
    void (*handle)(State&, LineReader&);
};

/// Runs the handler of the current line's tag, if the table has one; lines
/// of other tags carry nothing the document can hold.
template <class State, std::size_t N>
void dispatch_line(const LineHandler<State> (&handlers)[N], State& st, LineReader& r) {
    const std::string_view tag = line_tag(r.text());
    for (const LineHandler<State>& h : handlers) {
        if (h.tag == tag) {
            h.handle(st, r);
            return;
        }
    }
}

/// A whole-field signed/unsigned decimal number, or none.
std::optional<long> parse_signed(const char* s);
std::optional<unsigned long> parse_unsigned(const char* s);
/// The C library's atoi, without its undefined overflow.
int c_atoi(const char* s);
/// An unsigned time field as the 32-bit time it becomes, or none.
std::optional<Time> parse_time(const char* s);

/// Reads the version line with the given tag; throws FatalError when it is
/// missing or not version 3.
void read_version_line(LineReader& reader, const char* tag);

struct CountCheck {
    const char* what;  // "nickname", "link", ...
    int found;
};
/// Compares the numbers of a check line (the splitter stands after its tag)
/// with the counts, in order, warning on each difference.
void check_line(const LineReader& reader, std::span<const CountCheck> checks);

/// The current time, or the warned default for a bad time field.
Time time_or_now(const LineReader& reader, const char* field);

}  // namespace cygnus
