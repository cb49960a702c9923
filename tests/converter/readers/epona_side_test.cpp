// oper.db, exception.db and news.db, detection and the load sequence.
#include <gtest/gtest.h>

#include <filesystem>

#include "converter/readers/epona.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/epona_fixtures.hpp"

namespace {

using namespace epona_testing;
using testing_support::TempDir;

// Loads small generated directories and compares the store, the detected version text or the fatal
// message with what the bytes should yield. Inputs start from minimal or with_lines; tests of
// damaged content let epona_write produce a valid directory and then overwrite one file. Mask
// records are gathered as pointers in store order, which is the reverse of file order because the
// reader inserts at the head. Those pointers last only until the next load empties the store.
std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> out;
    // The cast keeps the index between 0 and 255 even for a negative type.
    for (MaskData& md : store().masks[static_cast<unsigned char>(type)]) out.push_back(&md);
    return out;
}

// Input for the oper.db tests with at least one record in each list. The null fields are
// deliberate: an AKILL without a user part is kept, whereas an SGLINE without a mask is skipped.
EponaData with_lines() {
    EponaData d = minimal();
    d.maxusercnt = 4321;
    d.maxusertime = 987654321;
    d.akills = {{"*", "host1", "Oper", "r1", 10, 20}, {std::nullopt, "host2", std::nullopt, std::nullopt, 11, 0}};
    d.sglines = {{"*bot*", "Oper", "g", 1, 2}, {std::nullopt, "Oper", "dropped", 3, 4}};
    d.sqlines = {{"*Serv", "Oper", "q", 5, 6}};
    d.szlines = {{"10.0.0.*", std::nullopt, "z", 7, 8}};
    d.host_cache_entries = {{"a.example", 1, 100}, {"b.example", 2, 200}};
    return d;
}

TEST(EponaOper, VersionThirteenWithAndWithoutHostCache) {
    for (bool cache : {true, false}) {
        SCOPED_TRACE(cache ? "with host cache" : "without host cache");
        EponaData d = with_lines();
        // Both rounds share the expectations below, so the presence of the cache must not change
        // what is loaded from the lists before it.
        d.host_cache = cache;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(store().maxusercnt, 4321);
        EXPECT_EQ(store().maxusertime, 987654321);
        auto akills = masks(MD_AKILL);
        ASSERT_EQ(akills.size(), 2u);
        // Head insertion: the last record of the file comes first.
        EXPECT_EQ(akills[1]->mask, "*@host1");
        EXPECT_EQ(akills[1]->who, "Oper");
        EXPECT_EQ(akills[1]->reason, "r1");
        EXPECT_EQ(akills[1]->time, 10);
        EXPECT_EQ(akills[1]->expires, 20);
        EXPECT_EQ(akills[1]->num, 0);
        // A null user part leaves nothing before the "@". A null setter becomes an empty string,
        // but a null reason stays unset.
        EXPECT_EQ(akills[0]->mask, "@host2");
        EXPECT_EQ(akills[0]->who, "");
        EXPECT_FALSE(akills[0]->reason);
        auto sg = masks(MD_SGLINE);
        ASSERT_EQ(sg.size(), 1u);  // the record without a mask is skipped
        EXPECT_EQ(sg[0]->mask, "*bot*");
        ASSERT_EQ(masks(MD_SQLINE).size(), 1u);
        EXPECT_EQ(masks(MD_SQLINE)[0]->mask, "*Serv");
        auto sz = masks(MD_SZLINE);
        ASSERT_EQ(sz.size(), 1u);
        EXPECT_EQ(sz[0]->mask, "10.0.0.*");
        EXPECT_EQ(sz[0]->who, "");
        EXPECT_EQ(sz[0]->time, 7);
        EXPECT_EQ(sz[0]->expires, 8);
    }
}

TEST(EponaOper, VersionElevenHasNoSqlinesAndNoCache) {
    EponaData d = with_lines();
    d.oper_version = 11;
    std::string file = file_of(d, "oper.db");
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_TRUE(masks(MD_SQLINE).empty());
    ASSERT_EQ(masks(MD_SZLINE).size(), 1u);
    // The SZLINE list directly follows the SGLINE list in this version. A reader that still
    // expected SQLINEs would file 10.0.0.* under the wrong type.
    EXPECT_EQ(masks(MD_SZLINE)[0]->mask, "10.0.0.*");

    // Anything after the SZLINE list is not read: a trailing byte is harmless.
    TempDir dir;
    epona_write(dir.path().string(), d);
    // In version 13 a byte in this place would start the host cache and, standing alone, be a read
    // error.
    dir.write("oper.db", file + std::string(1, '\7'));
    EXPECT_FALSE(load_dir(dir.path().string()).fatal);
}

TEST(EponaOper, DamagedHostCache) {
    EponaData d = with_lines();
    std::string with_cache = file_of(d, "oper.db");
    // The same data without the cache gives the exact offset where the cache begins. The cases
    // rely on the shorter file being a prefix of the longer one.
    d.host_cache = false;
    std::string without = file_of(d, "oper.db");
    ASSERT_LT(without.size(), with_cache.size());
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
    };
    // Ending exactly at the start of the cache is accepted, since such a file is complete without
    // one. Once a single byte of the cache is present, the whole cache must be there, down to its
    // last run byte. One byte less than the shorter file already damages the SZLINE list, which
    // may not end early.
    const Case cases[] = {
        {"ends where the cache begins", without, std::nullopt},
        {"complete cache", with_cache, std::nullopt},
        {"one run byte of the cache", with_cache.substr(0, without.size() + 1), "Read error on DIR/oper.db\n"},
        {"cut inside a cache record", with_cache.substr(0, without.size() + 4), "Read error on DIR/oper.db\n"},
        {"last run byte missing", with_cache.substr(0, with_cache.size() - 1), "Read error on DIR/oper.db\n"},
        {"cut inside the SZLINE list", without.substr(0, without.size() - 1), "Read error on DIR/oper.db\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        epona_write(dir.path().string(), d);
        dir.write("oper.db", c.content);
        EXPECT_EQ(load_dir(dir.path().string()).fatal, c.fatal) << c.what;
    }
}

TEST(EponaOper, VersionWords) {
    struct Case {
        std::uint32_t version;
        std::optional<std::string> fatal;
    };
    // Versions 10 and 14 lie just outside the range and get the general message. Version 12 lies
    // between the supported 11 and 13 and has its own message, which gives the bare file name
    // without the directory.
    const Case cases[] = {
        {10, "Wrong version number on DIR/oper.db\n"},
        {12, "Unsupported version number (12) on oper.db.\nAre you using a beta version of Epona?\n"},
        {14, "Wrong version number on DIR/oper.db\n"},
    };
    for (const Case& c : cases) {
        EponaData d = minimal();
        d.oper_version = c.version;
        EXPECT_EQ(load(d).fatal, c.fatal) << c.version;
    }
}

TEST(EponaException, RecordsKeepTheirFilePosition) {
    EponaData d = minimal();
    // The middle record has no mask and is skipped, but it still uses up position 1. The survivors
    // are therefore numbered 0 and 2, not 0 and 1, and the later one comes first in the store.
    d.exceptions = {{"*@a", 3, "Oper", "first", 1, 2},
                    {std::nullopt, 4, "Oper", "skipped", 0, 0},
                    {"*@c", -1, std::string(40, 'w'), std::nullopt, 5, 6}};
    ASSERT_FALSE(load(d).fatal);
    auto ex = masks(MD_EXCEPTION);
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0]->mask, "*@c");
    EXPECT_EQ(ex[0]->num, 2);
    // The limit is signed, so -1 must come back unchanged.
    EXPECT_EQ(ex[0]->limit, -1);
    EXPECT_EQ(ex[0]->who, std::string(32, 'w'));
    EXPECT_FALSE(ex[0]->reason);
    EXPECT_EQ(ex[0]->time, 5);
    EXPECT_EQ(ex[0]->expires, 6);
    EXPECT_EQ(ex[1]->mask, "*@a");
    EXPECT_EQ(ex[1]->num, 0);
    EXPECT_EQ(ex[1]->limit, 3);
    EXPECT_EQ(ex[1]->reason, "first");
}

TEST(EponaException, ThreeRecordsNumberedFromZero) {
    EponaData d = minimal();
    d.exceptions = {{"*@1", 1, "", "", 0, 0}, {"*@2", 1, "", "", 0, 0}, {"*@3", 1, "", "", 0, 0}};
    ASSERT_FALSE(load(d).fatal);
    std::vector<std::int32_t> nums;
    for (MaskData* md : masks(MD_EXCEPTION)) nums.push_back(md->num);
    // Numbers follow the file from 0 upwards, and head insertion turns the list round to 2, 1, 0.
    EXPECT_EQ(nums, (std::vector<std::int32_t>{2, 1, 0}));
}

TEST(EponaSideFiles, NegativeOrZeroCountsReadNoRecords) {
    struct Case {
        const char* what;
        std::uint16_t count;
    };
    // The count is a 16-bit word read as signed: 0x8000 is -32768 and 0xFFFF is -1. Neither may be
    // taken as a large number of records, which would run into the end of the file and give a read
    // error.
    for (const Case& c : {Case{"zero", 0}, Case{"32768 is negative", 0x8000}, Case{"65535 is -1", 0xFFFF}}) {
        EponaData d = minimal();
        d.exceptions = {};
        d.news = {};
        // Overrides the count in the file independently of how many records are written.
        d.exception_count = c.count;
        d.news_count = c.count;
        LoadResult r = load(d);
        EXPECT_FALSE(r.fatal) << c.what << ": " << r.fatal.value_or("");
        EXPECT_TRUE(masks(MD_EXCEPTION).empty()) << c.what;
        EXPECT_TRUE(store().news.empty()) << c.what;
    }
}

TEST(EponaSideFiles, CountBeyondTheRecordsIsAReadError) {
    EponaData d = minimal();
    d.exceptions = {{"*@1", 1, "", "", 0, 0}};
    d.exception_count = 2;
    EXPECT_EQ(load(d).fatal, "Read error on DIR/exception.db\n");
    // Starts afresh because exception.db is loaded before news.db; its wrong count would otherwise
    // stop the load first.
    d = minimal();
    // 30000 is still positive as a signed 16-bit number, so the reader does try to read records
    // and finds none.
    d.news_count = 30000;
    EXPECT_EQ(load(d).fatal, "Read error on DIR/news.db\n");
}

TEST(EponaSideFiles, VersionWords) {
    for (std::uint32_t v : {8u, 10u}) {
        EponaData d = minimal();
        d.exception_version = v;
        EXPECT_EQ(load(d).fatal, "Wrong version number on DIR/exception.db\n") << v;
        // Resets the bad exception.db version, which would end the load before news.db is reached.
        d = minimal();
        d.news_version = v;
        EXPECT_EQ(load(d).fatal, "Wrong version number on DIR/news.db\n") << v;
    }
}

TEST(EponaNews, ItemsAsReadInReverseOrder) {
    EponaData d = minimal();
    // Types 0 and 1 map to the logon and oper constants, and an unknown 7 passes through. The
    // number is signed, so 0xFFFFFFFF becomes -1. The 33-character author loses its last character
    // to the 32-byte field.
    d.news = {{0, 5, "logon news", "Admin", 100}, {1, 6, std::nullopt, std::string(33, 'a'), 200},
              {7, 0xFFFFFFFF, "odd type", "", 300}};
    ASSERT_FALSE(load(d).fatal);
    std::vector<NewsItem*> items;
    for (NewsItem& n : store().news) items.push_back(&n);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2]->type, NEWS_LOGON);
    EXPECT_EQ(items[2]->num, 5);
    EXPECT_EQ(items[2]->text, "logon news");
    EXPECT_EQ(items[2]->who, "Admin");
    EXPECT_EQ(items[2]->time, 100);
    EXPECT_EQ(items[1]->type, NEWS_OPER);
    EXPECT_FALSE(items[1]->text);
    EXPECT_EQ(items[1]->who, std::string(32, 'a'));
    EXPECT_EQ(items[0]->type, 7);  // not translated
    EXPECT_EQ(items[0]->num, -1);
}

TEST(EponaDetect, VersionTexts) {
    struct Case {
        bool bot;
        std::optional<std::string> chan;  // none: no chan.db
        const char* expected;
    };
    // Version words are four bytes, highest byte first. The explicit lengths are needed because a
    // string built from the bare literal would stop at its leading NUL and be empty.
    const std::string v14("\0\0\0\x0e", 4), v15("\0\0\0\x0f", 4), v16("\0\0\0\x10", 4), v17("\0\0\0\x11", 4);
    // Detection needs both files and looks only at the first four bytes of chan.db, so the extra
    // "more" does no harm. An unknown version 17, a word of three bytes, or a missing file each
    // give a null pointer.
    const Case cases[] = {
        {true, v14, "Epona 1.3.x"},
        {true, v15, "Epona 1.4.0"},
        {true, v16 + "more", "Epona/Anope 1.4.1+"},
        {true, v17, nullptr},
        {true, std::string("\0\0\x10", 3), nullptr},
        {true, std::nullopt, nullptr},
        {false, v16, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // An empty bot.db is enough: its presence counts, not its content.
        if (c.bot) dir.write("bot.db", "");
        if (c.chan) dir.write("chan.db", *c.chan);
        const char* found = epona_detect(dir.path().string());
        if (c.expected) {
            ASSERT_TRUE(found);
            EXPECT_STREQ(found, c.expected);
        } else {
            EXPECT_EQ(found, nullptr) << (c.chan ? c.chan->size() : 0);
        }
    }
}

TEST(EponaLoad, RejectsOptions) {
    TempDir dir;
    epona_write(dir.path().string(), minimal());
    try {
        // The first element is the program name, so options begin at the second, and the first
        // unknown one is reported. The directory is complete, which leaves the option as the only
        // ground for refusal.
        epona_load(dir.path().string(), 0, {"carryover", "-x", "-y"});
        FAIL() << "option accepted";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "Unrecognized option -x\n");
    }
}

TEST(EponaLoad, VerboseNamesEachFileInOrder) {
    TempDir dir;
    epona_write(dir.path().string(), minimal());
    LoadResult r = load_dir(dir.path().string(), 1);
    ASSERT_FALSE(r.fatal);
    // Comparing the whole output fixes the order of the files and also shows that the minimal
    // directory loads without warnings.
    EXPECT_EQ(r.err,
              "Loading nick.db...\nLoading chan.db...\nLoading oper.db...\nLoading exception.db...\n"
              "Loading news.db...\n");
}

TEST(EponaLoad, EveryFileIsRequired) {
    for (const char* name : {"nick.db", "chan.db", "oper.db", "exception.db", "news.db"}) {
        TempDir dir;
        epona_write(dir.path().string(), minimal());
        // Removing one file from a valid directory makes sure that the message can only be about
        // that file, wherever it stands in the load order.
        std::filesystem::remove(dir.path() / name);
        LoadResult r = load_dir(dir.path().string());
        EXPECT_EQ(r.fatal, std::string("Can't open DIR/") + name + " for reading: No such file or directory\n");
    }
}

}  // namespace
