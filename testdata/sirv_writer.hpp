// Writes SirvNET, Auspice and Bolivia data directories from a compact
// description, through the write primitives: the fixtures of the tests, the
// sample data and the benchmark input are all made with it. Fields are the
// files' own, in their stored form. A string whose presence field the
// format has is written, and its field set, exactly when the Text holds a
// value; counts are those of the vectors unless given explicitly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/readers/sirv.hpp"
#include "converter/records.hpp"
#include "testdata/db_writer_common.hpp"
#include "testdata/dbfile_write.hpp"

struct SirvNick {
    std::string nick;  // 32-byte field
    std::string pass;  // 32 raw bytes, zero padded
    Text last_usermask;  // always written on SirvNET and Bolivia
    Text last_realname;  // likewise
    std::uint32_t registered = 0;
    std::uint32_t last_seen = 0;
    std::uint32_t flags = 0;
    std::uint32_t memomax = 0;
    Text url;
    Text email;
    std::array<Text, 4> dropped;  // the four strings named in the record
    Text sirv_dropped;            // SirvNET: the string of its block
    std::array<Text, 5> auspice_dropped;  // Auspice: block offsets 4, 8, 12, 16, 20
    Text last_quit;                       // Auspice
    std::vector<Text> access;
    std::vector<Text> ajoin;    // Auspice
    std::vector<Text> counted;  // Auspice: the counted strings that are dropped
    std::vector<Text> memos;    // Auspice: memo texts
    std::optional<std::uint32_t> access_count;
    std::optional<int> run;  // none: the run the nickname hashes to
};

struct SirvAccess {
    std::int16_t level = 0;
    std::uint16_t in_use = 1;
    Text nick;
    Text extra;                  // extended layout only
    bool auspice_empty = false;  // Auspice version 8 only
};

struct SirvAkick {
    bool is_nick = false;
    Text name;
    Text reason;
};

struct SirvChannel {
    std::string name;         // 64-byte field
    std::string founder;      // 32-byte field
    std::string founderpass;  // 32-byte field
    Text desc;                // always written
    std::uint32_t registered = 0;
    std::uint32_t last_used = 0;
    std::uint16_t mlock_on = 0;  // SirvNET and Bolivia: mode words
    std::uint16_t mlock_off = 0;
    std::string mlock_on_letters;  // Auspice: 64-byte letter fields
    std::string mlock_off_letters;
    std::uint32_t mlock_limit = 0;
    Text mlock_key;
    Text last_topic;
    std::string last_topic_setter;  // 32-byte field
    std::uint32_t last_topic_time = 0;
    std::uint32_t flags = 0;
    Text url;
    std::array<Text, 5> dropped;
    // Auspice only.
    Text successor;
    bool successor_null = false;  // presence field set, the string null
    Text mlock_link;
    Text mlock_flood;
    Text block_dropped;
    std::array<Text, 4> block8_dropped;  // version 8
    std::vector<Text> list_a;
    std::vector<Text> list_b;

    std::vector<SirvAccess> access;
    std::vector<SirvAkick> akicks;
    std::vector<std::uint16_t> words;
    std::optional<std::uint32_t> access_count;
    std::optional<std::uint32_t> akick_count;
    std::optional<int> run;  // none: the run the name hashes to
};

struct SirvMemo {
    std::string sender;  // 32-byte field
    std::uint32_t number = 0;
    std::uint32_t time = 0;
    std::uint32_t flags = 0;
    Text text;
    Text extra;
};

struct SirvMemoBox {
    std::string nick;  // 32-byte field
    std::vector<SirvMemo> memos;
    std::optional<std::uint32_t> count;
    std::optional<int> run;
};

struct AuspiceAdmin {
    Text nick;
    std::array<Text, 3> dropped;
    std::vector<Text> counted;
    std::uint32_t flags = 0;
};

struct SirvAkill {
    std::string who;  // 32-byte field
    std::uint32_t set = 0;
    std::uint32_t expires = 0;
    Text mask;
    Text reason;
};

struct SirvTrigger {
    std::int32_t limit = 0;
    std::string who;  // 32-byte field
    Text mask;
};

/// A gline.db or zline.db record.
struct BoliviaLine {
    Text mask;
    Text reason;
    Text who;
};

/// A whole data directory of one family; only the files of that family are
/// written.
struct SirvData {
    SirvFamily family = SirvFamily::sirv;
    std::uint32_t nick_version = 8;
    std::uint32_t chan_version = 8;
    std::uint32_t memo_version = 8;
    std::uint32_t akill_version = 8;
    std::uint32_t trigger_version = 8;
    std::uint32_t os_sa_version = 8;
    std::uint32_t os_sop_version = 8;
    std::uint32_t admin_version = 1;
    std::uint32_t lines_version = 5;

    std::vector<SirvNick> nicks;
    std::vector<SirvChannel> channels;
    std::vector<SirvMemoBox> memo_boxes;
    std::vector<Text> os_sa;
    std::vector<Text> os_sop;
    std::vector<AuspiceAdmin> admins;
    std::vector<SirvAkill> akills;
    std::vector<SirvTrigger> triggers;
    std::vector<BoliviaLine> glines;
    std::vector<Text> qlines;
    std::vector<BoliviaLine> zlines;
};

/// Empty data of a family, with the version words its package writes (the
/// newest where several are accepted).
SirvData sirv_data(SirvFamily family);

/// The files the family's package keeps, in the order its load reads them;
/// Bolivia's jupenick.db, which only detection looks at, comes last.
std::vector<std::string> sirv_files(SirvFamily family);

/// Writes the family's files into `dir`. Throws FatalError when a file
/// cannot be written.
void sirv_write(const std::string& dir, const SirvData& data);

// Record by record, for inputs too large to describe at once (files are
// created and finished with db_create and db_finish).

void sirv_write_nick(DbFile& f, const SirvNick& n, SirvFamily family);
void sirv_write_channel(DbFile& f, const SirvChannel& c, SirvFamily family, std::uint32_t chan_version);
void sirv_write_memo_box(DbFile& f, const SirvMemoBox& box);
