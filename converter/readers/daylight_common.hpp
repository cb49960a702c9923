// Pieces shared by the Daylight and IRCS 1.2 file loaders: where the layouts
// of the two packages differ, the memo record, and the open-read-close frame
// of every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "converter/readers/daylight.hpp"
#include "converter/readers/dbfile.hpp"
#include "converter/records.hpp"

/// Every file of both packages carries this version word (chan.db of
/// Daylight also the next one).
inline constexpr std::int32_t DAYLIGHT_VERSION = 8;
/// nick.db and chan.db each hold this many record runs.
inline constexpr int DAYLIGHT_RUNS = 256;
/// Nicknames, senders and setters are stored in fields of this size.
inline constexpr std::size_t DAYLIGHT_NICK_FIELD = 32;

/// The fields in which the two packages' shared files differ.
struct DaylightLayout {
    std::size_t nick_pass;               // nick.db password field
    std::size_t chan_name;               // chan.db channel name field
    std::size_t chan_pass;               // chan.db founder password field
    bool has_successor;                  // chan.db successor string
    bool unused_word_after_email;        // chan.db u16 after the e-mail address
    bool unused_word_after_level;        // chan.db u16 after an access level
    bool short_mode_words;               // chan.db u16 mode words (low 8 bits used)
    std::int32_t chan_highest_version;   // chan.db accepted version words up to this
};

const DaylightLayout& daylight_layout(DaylightVariant variant);

/// Reads `count` memo records (none when count is negative) into `memos`,
/// keeping the bits `flags_kept` of each memo's flags.
void daylight_read_memos(DbFile& f, std::int16_t count, MemoList& memos, std::uint16_t flags_kept);

/// Opens dir/name with its version check, hands the handle to `read` and
/// closes it.
template <class Read>
void daylight_read_file(std::string_view dir, std::string_view name, std::int32_t highest_version, Read read) {
    DbHandle f = dbf_open_source(dir, name, DAYLIGHT_VERSION, highest_version);
    read(*f);
    dbf_close(f);
}
