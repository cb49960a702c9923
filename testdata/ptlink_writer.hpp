// Writes PTlink data directories from a compact description, through the
// write primitives: the fixtures of the tests, the sample data and the
// benchmark input are all made with it. Fields are the files' own, in their
// stored form and order; fields the converter does not read are named
// unused_* and written as given, so that tests can show they are skipped.
// Counts are those of the vectors unless given explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/records.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"

struct PtlinkMemo {
    std::uint32_t number = 0;
    std::uint16_t flags = 0;
    std::uint32_t time = 0;
    std::string sender;  // 32-byte field
    Text text;
};

/// One nick.db record. Version 6 has neither unused_block nor email nor
/// last_email_request; a linked record (link set) ends after
/// unused_link_tail.
struct PtlinkNick {
    std::uint32_t leading = 0;  // versions 9 on: the record's first word
    std::string nick;           // 32-byte field
    std::string pass;           // 32 raw bytes, zero padded
    std::string unused_block;   // 16 raw bytes, versions 7 on
    Text url;
    Text unused_str1;
    Text email;  // versions 7 on
    Text unused_str2;
    Text unused_str3;
    Text last_usermask;
    Text last_realname;
    Text last_quit;
    std::uint32_t registered = 0;
    std::uint32_t unused_time1 = 0;
    std::uint32_t last_seen = 0;
    std::uint32_t last_email_request = 0;  // versions 7 on
    std::uint32_t unused_time2 = 0;
    std::uint16_t status = 0;
    std::uint16_t method = 0;  // password method
    std::uint32_t unused_word1 = 0;
    std::uint16_t unused_short1 = 0;
    Text link;
    std::uint16_t unused_short2 = 0;
    std::uint16_t unused_link_tail = 0;  // linked records only
    // Unlinked records only:
    std::uint32_t flags = 0;
    std::uint32_t unused_word2 = 0;
    std::uint32_t suspend_expires = 0;  // written when flags has 0x0002 or 0x4000
    std::vector<Text> ajoin;
    std::optional<std::uint16_t> ajoin_count;
    std::int16_t memomax = 20;
    std::vector<PtlinkMemo> memos;
    std::optional<std::uint16_t> memo_count;
    std::uint16_t unused_short3 = 0;
    std::vector<Text> unused_strings;
    std::uint16_t unused_short4 = 0;
    std::uint16_t unused_short5 = 0;
    std::uint16_t language = 0;
    std::optional<int> run;  // versions before 10: none is the run the nickname hashes to
};

struct PtlinkAccess {
    std::uint16_t in_use = 1;
    std::int16_t level = 0;
    Text nick;
    Text unused_str;
};

struct PtlinkAkick {
    std::uint16_t in_use = 1;
    Text mask;
    Text reason;
    Text who;
    std::uint32_t last_used = 0;
};

/// One chan.db record.
struct PtlinkChannel {
    std::uint32_t leading = 0;  // version 10: the word after the introducing byte
    std::string name;           // 64-byte field
    Text founder;
    Text successor;
    std::uint16_t unused_short1 = 0;
    std::uint32_t unused_word1 = 0;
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
    std::uint16_t method = 0;
    std::uint32_t unused_word2 = 0;  // written when flags has 0x1000
    std::vector<std::uint16_t> levels;
    std::vector<PtlinkAccess> access;
    std::optional<std::uint16_t> access_count;
    std::vector<PtlinkAkick> akicks;
    std::optional<std::uint16_t> akick_count;
    std::uint32_t mlock_on = 0;  // u16 on version 7
    std::uint32_t mlock_off = 0;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    std::vector<PtlinkMemo> memos;
    std::uint16_t memomax = 0;
    Text entry_message;
    std::optional<int> run;  // none: the run the name hashes to
};

struct PtlinkAkill {
    Text mask;
    Text reason;
    std::string who;  // 32-byte field
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

struct PtlinkNews {
    std::int16_t type = 0;
    std::uint32_t num = 0;
    Text text;
    std::string who;  // 32-byte field
    std::uint32_t time = 0;
};

/// A whole data directory; a file whose version is none is not written. A
/// stored count, when given, is written in place of the vector's size.
struct PtlinkData {
    std::optional<std::uint16_t> nick_version = 11;
    std::optional<std::uint32_t> nick_count;
    std::vector<PtlinkNick> nicks;

    std::optional<std::uint16_t> chan_version = 10;
    std::optional<std::uint32_t> chan_count;  // versions 9 on
    std::vector<PtlinkChannel> channels;

    std::optional<std::uint16_t> oper_version = 2;
    std::vector<Text> admins;
    std::vector<Text> opers;
    std::uint32_t maxusercnt = 0;
    std::uint32_t maxusertime = 0;

    std::optional<std::uint16_t> akill_version = 1;
    std::vector<PtlinkAkill> akills;
    std::optional<std::uint16_t> akill_count;

    std::optional<std::uint16_t> news_version = 1;
    std::vector<PtlinkNews> news;
    std::optional<std::uint16_t> news_count;

    bool vline = true;  // the file that tells the package apart
};

/// Writes the files of `d` into `dir`. Throws FatalError when a file cannot
/// be written.
void ptlink_write(const std::string& dir, const PtlinkData& d);

// Record by record, for inputs too large to describe at once.

/// Creates dir/name with its header (0xFF, then the version); throws
/// FatalError on failure.
DbHandle ptlink_create(const std::string& dir, const char* name, std::uint16_t version);
/// Writes one nick.db record, its leading word included where the version
/// has one (the introducing byte is the caller's).
void ptlink_write_nick(DbFile& f, const PtlinkNick& n, std::uint16_t version);
/// Writes one chan.db record, its leading word included on version 10.
void ptlink_write_channel(DbFile& f, const PtlinkChannel& c, std::uint16_t version);

/// How many runs nick.db (0: none) and chan.db of a version hold.
int ptlink_nick_runs(std::uint16_t version);
int ptlink_chan_runs(std::uint16_t version);
/// The run a record of the given name goes into, of `runs` runs.
int ptlink_run_of(std::string_view name, int runs);
