// Writes Epona/Anope data directories from a compact description, through
// the write primitives: the fixtures of the tests, the sample data and the
// benchmark input are all made with it. Fields are the files' own, in their
// stored form; counts are those of the vectors unless given explicitly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"
#include "converter/records.hpp"

struct EponaMemo {
    std::uint32_t number = 0;
    std::uint16_t flags = 0;
    std::uint32_t time = 0;
    std::string sender;  // 32-byte field
    Text text;
};

/// One record of nick.db's first section.
struct EponaGroup {
    Text display;
    Text pass;  // a string before version 14, a 32-byte block from 14 on
    Text email;
    Text greet;
    std::uint32_t icq = 0;
    Text url;
    std::uint32_t flags = 0;
    std::uint16_t language = 0;
    std::vector<Text> access;
    std::int16_t memomax = 20;
    std::vector<EponaMemo> memos;
    std::uint16_t channelcount = 0;
    std::uint16_t channelmax = 0;
    std::optional<int> run;  // none: the run the display nickname hashes to
};

/// One record of nick.db's second section.
struct EponaNick {
    Text nick;
    Text last_usermask;
    Text last_realname;
    Text last_quit;
    std::uint32_t registered = 0;
    std::uint32_t last_seen = 0;
    std::uint16_t status = 0;
    Text display;
    std::optional<int> run;  // none: the run the nickname hashes to
};

struct EponaAccess {
    std::uint16_t in_use = 1;
    std::int16_t level = 0;
    Text nick;
    std::uint32_t last_seen = 0;
};

struct EponaAkick {
    bool in_use = true;
    bool is_nick = false;
    Text mask;  // the nickname when is_nick
    Text reason;
    Text who;
    std::uint32_t set = 0;
};

struct EponaBadWord {
    std::uint16_t in_use = 1;
    Text word;
    std::uint16_t type = 0;
};

struct EponaChannel {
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
    Text forbidby;
    Text forbidreason;
    std::uint16_t bantype = 0;
    std::vector<std::uint16_t> levels;
    std::vector<EponaAccess> access;
    std::vector<EponaAkick> akicks;
    std::uint32_t mlock_on = 0;
    std::uint32_t mlock_off = 0;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    Text mlock_flood;
    Text mlock_link;
    std::vector<EponaMemo> memos;
    std::uint16_t memomax = 0;
    Text entry_message;
    Text bot;
    std::uint32_t botflags = 0;
    std::vector<std::uint16_t> ttb;
    std::array<std::uint16_t, 5> kicker_settings{};
    std::vector<EponaBadWord> badwords;
    std::optional<int> run;  // none: the run the name hashes to
};

struct EponaAkill {
    Text user;
    Text host;
    Text who;
    Text reason;
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

/// An SGLINE, SQLINE or SZLINE.
struct EponaLine {
    Text mask;
    Text who;
    Text reason;
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

struct EponaHostCache {
    Text host;
    std::uint16_t status = 0;
    std::uint32_t used = 0;
};

struct EponaException {
    Text mask;
    std::int16_t limit = 0;
    std::string who;  // 32-byte field
    Text reason;
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
};

struct EponaNews {
    std::int16_t type = 0;
    std::uint32_t num = 0;
    Text text;
    std::string who;  // 32-byte field
    std::uint32_t time = 0;
};

/// A whole data directory. A stored count, when given, is written in place
/// of the vector's size (for damaged files).
struct EponaData {
    std::uint32_t nick_version = 13;
    std::vector<EponaGroup> groups;
    std::vector<EponaNick> nicks;

    std::uint32_t chan_version = 16;
    std::vector<EponaChannel> channels;

    std::uint32_t oper_version = 13;
    std::uint32_t maxusercnt = 0;
    std::uint32_t maxusertime = 0;
    std::vector<EponaAkill> akills;
    std::vector<EponaLine> sglines;
    std::vector<EponaLine> sqlines;  // written for version 13 only
    std::vector<EponaLine> szlines;
    bool host_cache = true;  // version 13: the 1024 runs after the lists
    std::vector<EponaHostCache> host_cache_entries;

    std::uint32_t exception_version = 9;
    std::vector<EponaException> exceptions;
    std::optional<std::uint16_t> exception_count;

    std::uint32_t news_version = 9;
    std::vector<EponaNews> news;
    std::optional<std::uint16_t> news_count;
};

/// Writes nick.db, chan.db, oper.db, exception.db, news.db and an empty
/// bot.db into `dir`, each record in the run its name hashes to. Throws
/// FatalError when a file cannot be written.
void epona_write(const std::string& dir, const EponaData& data);

// Record by record, for inputs too large to describe at once.

void epona_write_group(DbFile& f, const EponaGroup& g, std::uint32_t nick_version);
void epona_write_nick(DbFile& f, const EponaNick& n);
void epona_write_channel(DbFile& f, const EponaChannel& c, std::uint32_t chan_version);

