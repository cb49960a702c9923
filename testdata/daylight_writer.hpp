// Writes Daylight and IRCS 1.2 data directories from a compact description,
// through the write primitives: the fixtures of the tests, the sample data and
// the benchmark input are all made with it. Fields are the files' own, in
// their stored form; counts are those of the vectors unless given explicitly
// (for damaged files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/readers/daylight.hpp"
#include "converter/records.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"

struct DaylightMemo {
    std::uint32_t number = 0;
    std::uint16_t flags = 0;
    std::uint32_t time = 0;
    std::string sender;  // 32-byte field
    Text text;
};

/// One record of nick.db. A linked nickname's record stops after `link` and
/// two words; the fields from `flags` on belong to main nicknames.
struct DaylightNick {
    std::string nick;  // 32-byte field
    std::string pass;  // raw bytes: a 32-byte field (Daylight) or 16 (IRCS 1.2)
    Text url;
    Text email;
    Text last_usermask;
    Text last_realname;
    Text last_quit;
    std::uint32_t registered = 0;
    std::uint32_t last_seen = 0;
    std::uint16_t status = 0;
    Text link;  // the nickname this one is linked to
    std::uint32_t flags = 0;
    std::vector<Text> access;
    std::optional<std::uint16_t> access_count;
    std::int16_t memomax = 20;
    std::vector<DaylightMemo> memos;
    std::optional<std::uint16_t> memo_count;
    std::uint16_t channelcount = 0;
    std::uint16_t channelmax = 0;
    std::uint16_t language = 0;
    std::optional<int> run;  // none: the run the nickname hashes to
};

struct DaylightAccess {
    std::uint16_t in_use = 1;
    std::int16_t level = 0;
    Text nick;
};

struct DaylightAkick {
    std::uint16_t in_use = 1;
    std::uint16_t kind = 0;  // not 0: the target is a nickname
    Text target;
    Text reason;
};

struct DaylightChannel {
    std::string name;  // 64-byte field (Daylight) or 204 (IRCS 1.2)
    Text founder;
    Text successor;           // written for Daylight only
    std::string founderpass;  // raw bytes of a 32- or 16-byte field
    Text desc;
    Text url;
    Text email;
    std::uint32_t registered = 0;
    std::uint32_t last_used = 0;
    Text last_topic;
    std::string last_topic_setter;  // 32-byte field
    std::uint32_t last_topic_time = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> levels;
    std::vector<DaylightAccess> access;
    std::optional<std::uint16_t> access_count;
    std::vector<DaylightAkick> akicks;
    std::optional<std::uint16_t> akick_count;
    std::uint32_t mlock_on = 0;   // u16 for IRCS 1.2 (the high half is not written)
    std::uint32_t mlock_off = 0;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    std::vector<DaylightMemo> memos;
    std::optional<std::uint16_t> memo_count;
    std::uint16_t memomax = 0;
    Text entry_message;
    std::optional<int> run;  // none: the run the name hashes to
};

/// One list of oper.db.
struct DaylightNickList {
    std::vector<Text> nicks;
    std::optional<std::uint16_t> count;
};

struct DaylightAkill {
    Text mask;
    Text reason;
    std::string who;  // 32-byte field
    std::uint32_t time = 0;
    std::uint32_t expires = 0;
};

struct DaylightException {
    Text mask;
    std::uint16_t limit = 0;
    std::string who;  // 32-byte field
    Text reason;
    std::uint32_t time = 0;
    std::uint32_t expires = 0;
};

struct DaylightNews {
    std::uint16_t type = 0;
    std::uint32_t num = 0;
    Text text;
    std::string who;  // 32-byte field
    std::uint32_t time = 0;
};

struct IrcsGline {
    Text user;
    Text host;
    Text reason;
    std::string who;  // 32-byte field
    std::uint32_t time = 0;
    std::uint32_t expires = 0;
};

/// A whole data directory of one of the two packages.
struct DaylightData {
    DaylightVariant variant = DaylightVariant::daylight;

    std::uint32_t nick_version = 8;
    std::vector<DaylightNick> nicks;

    std::uint32_t chan_version = 8;
    std::vector<DaylightChannel> channels;

    std::uint32_t oper_version = 8;
    std::vector<DaylightNickList> oper_lists;  // missing lists are written empty
    std::uint32_t maxusercnt = 0;
    std::uint32_t maxusertime = 0;  // Daylight only

    // Daylight only.
    std::uint32_t akill_version = 8;
    std::vector<DaylightAkill> akills;
    std::optional<std::uint16_t> akill_count;
    std::uint32_t exception_version = 8;
    std::vector<DaylightException> exceptions;
    std::optional<std::uint16_t> exception_count;
    std::uint32_t news_version = 8;
    std::vector<DaylightNews> news;
    std::optional<std::uint16_t> news_count;
    bool services_conn = true;  // the file that tells the package apart

    // IRCS 1.2 only.
    std::uint32_t gline_version = 8;
    std::vector<IrcsGline> glines;
    std::optional<std::uint16_t> gline_count;
};

/// Writes the package's files into `dir`: nick.db, chan.db, oper.db, and
/// akill.db, exception.db, news.db and services.conn (Daylight) or gline.db
/// (IRCS 1.2). Throws FatalError when a file cannot be written.
void daylight_write(const std::string& dir, const DaylightData& data);

// Record by record, for inputs too large to describe at once (files made
// with db_create and finished with db_finish).

void daylight_write_nick(DbFile& f, const DaylightNick& n, DaylightVariant variant);
void daylight_write_channel(DbFile& f, const DaylightChannel& c, DaylightVariant variant);
