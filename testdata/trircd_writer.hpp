// Writes trircd 4.26 data directories from a compact description, through
// the write primitives: the fixtures of the tests, the sample data and the
// benchmark input are all made with it. Fields are the files' own, in their
// stored form; counts are those of the vectors unless given explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/records.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"

struct TrircdMemo {
    std::uint32_t number = 0;
    std::uint16_t flags = 0;
    std::uint32_t time = 0;
    std::string sender;  // 32-byte field
    Text text;
};

struct TrircdSuspension {
    std::string who;  // 32-byte field
    Text reason;
    std::uint32_t suspended = 0;
    std::uint32_t expires = 0;
};

/// One record of nick.db. A record with a link target is a linked nickname
/// and ends after `linked_tail`; the fields from `flags` on belong to main
/// nicknames only.
struct TrircdNick {
    std::string nick;  // 32-byte field
    std::string pass;  // 32 raw bytes, zero padded
    Text url;
    Text email;
    Text last_usermask;
    Text last_realname;
    Text last_quit;
    std::uint32_t registered = 0;
    std::uint32_t last_seen = 0;
    std::uint16_t status = 0;
    Text link;
    std::uint16_t link_count = 0;
    std::uint16_t linked_tail = 0;

    std::uint32_t flags = 0;
    std::optional<TrircdSuspension> suspension;
    std::vector<Text> access;
    std::optional<std::uint16_t> access_count;
    std::vector<TrircdMemo> memos;
    std::int16_t memomax = 20;
    std::uint16_t channelcount = 0;
    std::uint16_t channelmax = 0;
    std::int16_t language = 0;
    std::optional<int> run;  // none: the run the nickname hashes to
};

/// Something a record carries that the converter does not use: a 32-byte
/// field and a string.
struct TrircdExtra {
    std::string field;
    Text text;
};

struct TrircdIgnore {
    std::uint16_t present = 1;
    Text mask;  // written only when present
};

/// One record of ajoin.db.
struct TrircdAjoin {
    std::string nick;  // 32-byte field
    std::vector<Text> channels;
    std::optional<TrircdExtra> extra;
    std::uint32_t authcode = 0;
    std::uint16_t authstate = 0;
    std::vector<TrircdIgnore> ignores;
    Text info;
    std::uint32_t unused = 0;
    std::vector<std::uint32_t> tail;
};

struct TrircdAccess {
    std::uint16_t in_use = 1;
    std::uint16_t level = 0;
    Text nick;
};

struct TrircdAkick {
    std::uint16_t in_use = 1;
    std::uint16_t kind = 0;  // not 0: the target is a nickname
    Text target;
    Text reason;
    std::string setter;  // 32-byte field
};

/// One record of chan.db.
struct TrircdChannel {
    std::string name;  // 64-byte field
    Text founder;
    Text successor;
    std::string founderpass;  // 32 raw bytes, zero padded
    Text desc;
    Text url;
    Text email;
    std::uint32_t registered = 0;
    std::uint32_t last_used = 0;
    Text last_topic;
    std::string last_topic_setter;  // 32-byte field
    std::uint32_t last_topic_time = 0;
    std::uint32_t flags = 0;
    std::optional<TrircdSuspension> suspension;
    std::vector<std::uint16_t> levels;
    std::vector<TrircdAccess> access;
    std::vector<TrircdAkick> akicks;
    std::uint32_t mlock_on = 0;
    std::uint32_t mlock_off = 0;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    std::vector<TrircdMemo> memos;
    std::uint16_t memomax = 0;
    Text entry_message;
    std::optional<int> run;  // none: the run the name hashes to
};

struct TrircdAkickTime {
    std::uint16_t in_use = 1;
    std::uint32_t set = 0;
    std::uint32_t lastused = 0;
    std::uint32_t unused = 0;
};

struct TrircdCforbidWord {
    std::uint16_t present = 1;
    std::uint32_t value = 0;
};

/// One record of cforbid.db.
struct TrircdCforbid {
    std::string channel;  // 64-byte field
    std::optional<TrircdExtra> extra;
    std::vector<TrircdAkickTime> times;
    std::optional<std::uint16_t> count;  // stored in place of the number of times
    std::vector<TrircdCforbidWord> tail;
    std::uint8_t end_mark = 0;
};

/// A record of akill.db, exclude.db, sgline.db, sqline.db or szline.db; the
/// line files of version 22 store no times.
struct TrircdMask {
    Text mask;
    Text reason;
    std::string setter;  // 32-byte field
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

struct TrircdException {
    Text mask;
    std::int16_t limit = 0;
    std::string setter;  // 32-byte field
    Text reason;
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

struct TrircdNews {
    std::int16_t type = 0;
    std::uint32_t num = 0;
    Text text;
    std::string author;  // 32-byte field
    std::uint32_t time = 0;
};

/// A whole data directory, with the version word of every file.
struct TrircdData {
    std::uint32_t nick_version = 25;
    std::vector<TrircdNick> nicks;

    std::uint32_t ajoin_version = 25;
    std::vector<TrircdAjoin> ajoins;

    std::uint32_t chan_version = 25;
    std::vector<TrircdChannel> channels;

    std::uint32_t cforbid_version = 25;
    std::vector<TrircdCforbid> cforbids;

    std::uint32_t oper_version = 25;
    std::vector<Text> admins;
    std::vector<Text> opers;
    std::uint32_t maxusercnt = 0;
    std::uint32_t maxusertime = 0;
    std::optional<std::string> supass;  // 32 raw bytes; none: the file says there is none

    std::uint32_t akill_version = 25;
    std::vector<TrircdMask> akills;
    std::uint32_t exclude_version = 25;
    std::vector<TrircdMask> excludes;
    std::uint32_t exception_version = 25;
    std::vector<TrircdException> exceptions;
    std::uint32_t news_version = 25;
    std::vector<TrircdNews> news;
    std::uint32_t sgline_version = 25;
    std::vector<TrircdMask> sglines;
    std::uint32_t sqline_version = 25;
    std::vector<TrircdMask> sqlines;
    std::uint32_t szline_version = 25;
    std::vector<TrircdMask> szlines;
};

/// The files trircd_write writes, in the reader's load order.
inline constexpr const char* trircd_file_names[] = {
    "nick.db",      "ajoin.db", "chan.db",   "cforbid.db", "oper.db",   "akill.db",
    "exclude.db",   "exception.db", "news.db", "sgline.db", "sqline.db", "szline.db",
};

/// Writes every file of `data` into `dir`, each run record in the run its
/// name hashes to. Throws FatalError when a file cannot be written.
void trircd_write(const std::string& dir, const TrircdData& data);

// Record by record, for inputs too large to describe at once. Files are
// created and finished with db_create and db_finish, runs marked with
// db_write_run_mark.

void trircd_write_nick(DbFile& f, const TrircdNick& n);
void trircd_write_ajoin(DbFile& f, const TrircdAjoin& a);
void trircd_write_channel(DbFile& f, const TrircdChannel& c);
void trircd_write_cforbid(DbFile& f, const TrircdCforbid& c);
/// The introducing byte of a flat sequence's record.
void trircd_write_flat_mark(DbFile& f);
