// Writes Magick 1.4 / Wrecked 1.2 data directories from a compact
// description, through the write primitives and raw images: the fixtures of
// the tests, the sample data and the benchmark input are all made with it.
// Fields are the files' own, in their stored form; a presence field is set
// exactly when its string is given; counts are those of the vectors unless
// given explicitly (for damaged files).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "converter/records.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"

inline constexpr std::uint32_t MAGICK_LAYOUT = 5;
inline constexpr std::uint32_t WRECKED_LAYOUT = 6;

struct MagickNick {
    std::string nick;  // 32-byte fields
    std::string pass;
    Text email;
    Text url;
    Text last_usermask;  // a linked nickname: the name of the one it links to
    Text last_realname;
    std::uint32_t registered = 0;
    std::uint32_t last_seen = 0;
    std::uint32_t flags = 0;
    std::vector<Text> access;
    std::vector<Text> ignore;
    std::optional<std::uint32_t> access_count;
    std::optional<std::uint32_t> ignore_count;
    std::optional<int> run;  // none: the run the nickname hashes to
};

struct MagickAccess {
    std::int16_t level = 0;
    std::uint16_t in_use = 1;  // in use only when 1
    Text nick;
};

struct MagickAkick {
    bool is_nick = false;
    Text name;    // a mask, or the nickname when is_nick
    Text reason;  // the reason-present field is set when given
};

struct MagickChannel {
    std::string name;  // 64-byte field
    std::string founder;
    std::string founderpass;
    Text desc;
    Text url;
    std::uint32_t registered = 0;
    std::uint32_t last_used = 0;
    std::vector<MagickAccess> access;
    std::vector<MagickAkick> akicks;
    std::optional<std::uint32_t> access_count;
    std::optional<std::uint32_t> akick_count;
    std::string mlock_on;  // 64-byte fields of mode letters
    std::string mlock_off;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    Text last_topic;
    std::string last_topic_setter;
    std::uint32_t last_topic_time = 0;
    std::uint32_t flags = 0;
    /// The level list behind the channel. Magick writes it, and sets the
    /// word at offset 348, only when the channel has one; Wrecked always
    /// writes it (none: an empty list).
    std::optional<std::vector<std::uint16_t>> levels;
    std::optional<int> run;  // none: the run the name hashes to
};

struct MagickMemo {
    std::string sender;  // 32-byte field
    std::uint32_t number = 0;
    std::uint32_t time = 0;
    std::uint32_t flags = 0;  // stored by both, read from Wrecked's files only
    Text text;
};

/// One record of memo.db: the memos of one nickname.
struct MagickMemoBox {
    std::string nick;
    std::vector<MagickMemo> memos;
    std::optional<std::uint32_t> count;
    std::optional<int> run;
};

struct MagickAkill {
    std::string who;
    std::uint32_t time = 0;
    Text mask;
    Text reason;
};

struct MagickClone {
    std::uint32_t limit = 0;
    std::string who;
    std::uint32_t time = 0;
    Text mask;
    Text reason;
};

struct MagickMessage {
    std::uint32_t type = 0;
    std::string author;
    std::uint32_t time = 0;
    Text text;
};

/// A whole data directory in the layout of `layout` (5 Magick, 6 Wrecked).
/// Every file carries that version word unless `version_of` names another
/// one for it.
struct MagickData {
    std::uint32_t layout = MAGICK_LAYOUT;
    std::map<std::string, std::uint32_t> version_of;
    std::vector<MagickNick> nicks;
    std::vector<MagickChannel> channels;
    std::vector<MagickMemoBox> memos;
    std::vector<std::string> sops;
    std::optional<std::uint16_t> sop_count;
    std::vector<MagickAkill> akills;
    std::vector<MagickClone> clones;
    std::vector<MagickMessage> messages;
};

/// Writes nick.db, chan.db, memo.db, sop.db, akill.db, clone.db and
/// message.db into `dir`. Throws FatalError when a file cannot be written.
void magick_write(const std::string& dir, const MagickData& data);

// Record by record, for inputs too large to describe at once; the caller
// creates and finishes the file and writes the run marks around the records
// with the shared calls (db_create, db_write_run_mark, db_finish), which
// know nothing of the format.

void magick_write_nick(DbFile& f, const MagickNick& n, std::uint32_t layout);
void magick_write_channel(DbFile& f, const MagickChannel& c, std::uint32_t layout);
void magick_write_memo_box(DbFile& f, const MagickMemoBox& b, std::uint32_t layout);

/// The run of the 223 that a record of the given name goes into.
int magick_run_of(std::string_view name);
