// oper.db, the mask files and news.db.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/store.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;

// Collects pointers to the stored masks of one type in list order, so that tests can index them.
// They point into the store and are valid until the next load empties it.
std::vector<MaskData*> masks(int type) {
    std::vector<MaskData*> out;
    for (MaskData& md : store().masks[static_cast<unsigned char>(type)]) out.push_back(&md);
    return out;
}

// Owner, Helper with a linked nickname, and a forbidden nickname.
TrircdData with_nicks() {
    // Each nickname takes a different way to a group: Owner has its own, HelperAlt reaches
    // Helper's through its link, and Banned has none because it is forbidden.
    TrircdData d = minimal();
    d.nicks.push_back(main_nick("Helper"));
    d.nicks.push_back(linked_nick("HelperAlt", "Helper"));
    d.nicks.push_back(main_nick("Banned"));
    d.nicks.back().status = 0x0002;
    return d;
}

// Names that lead to no group (a null entry, the unknown "Nobody", the forbidden "Banned") are
// passed over without a message. "owner" is matched without regard to case, and HelperAlt gives
// its privilege to the group it shares with Helper.
TEST(TrircdOper, PrivilegesCountsAndSuperUserPassword) {
    TrircdData d = with_nicks();
    d.admins = {"owner", std::nullopt, "Nobody"};
    d.opers = {"Owner", "HelperAlt", "Banned"};
    d.maxusercnt = 0xFFFFFFFFu;
    d.maxusertime = 987654321;
    // 6 + 26 bytes fill the 32-byte field, with a NUL inside that must survive.
    d.supass = std::string("su\0per", 6) + std::string(26, '#');
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    // Named as both: the higher privilege stays.
    EXPECT_EQ(nickgroup_of_nick("Owner")->os_priv, OS_PRIV_SERVICES_ADMIN);
    EXPECT_EQ(nickgroup_of_nick("Helper")->os_priv, OS_PRIV_SERVICES_OPER);
    // The count is kept as a signed number, so 0xFFFFFFFF reads back as -1.
    EXPECT_EQ(store().maxusercnt, -1);
    EXPECT_EQ(store().maxusertime, 987654321);
    ASSERT_TRUE(store().has_supass);
    EXPECT_EQ(store().supass.bytes(), d.supass->substr(0, 32));
    EXPECT_EQ(store().supass[32], 0);
}

TEST(TrircdOper, NoSuperUserPassword) {
    TrircdData d = minimal();
    // As this data has no super-user password, the last byte of the generated file is the one that
    // says so. The steps below change just that byte.
    std::string without = file_of(d, "oper.db");
    ASSERT_FALSE(load(d).fatal);
    EXPECT_FALSE(store().has_supass);
    // Any non-zero byte says there is none; nothing follows it.
    without.back() = '\x7f';
    LoadResult r = load_with(d, "oper.db", without);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_FALSE(store().has_supass);
    // A zero byte promises the 32-byte field.
    without.back() = '\0';
    // Five bytes follow where 32 are due, so the load must stop with a read error and not accept a
    // shorter password.
    EXPECT_EQ(load_with(d, "oper.db", without + "short").fatal, "Read error on DIR/oper.db\n");
}

TEST(TrircdMasks, AkillAndExcludeLists) {
    TrircdData d = minimal();
    // The middle record has no mask and is dropped, but its other fields still have to be read, or
    // the third record would start at the wrong place.
    d.akills = {{"*@one", "first", "Oper", 10, 20}, {std::nullopt, "dropped", "Oper", 1, 2},
                {"*@three", std::nullopt, std::string(40, 'w'), 30, 0}};
    d.excludes = {{"*@safe", "trusted", "Admin", 5, 6}};
    ASSERT_FALSE(load(d).fatal);
    auto akills = masks(MD_AKILL);
    ASSERT_EQ(akills.size(), 2u);
    // Head insertion: the last record of the file comes first.
    EXPECT_EQ(akills[0]->mask, "*@three");
    EXPECT_FALSE(akills[0]->reason);
    EXPECT_EQ(akills[0]->who, std::string(32, 'w'));
    EXPECT_EQ(akills[0]->time, 30);
    EXPECT_EQ(akills[0]->expires, 0);
    EXPECT_EQ(akills[1]->mask, "*@one");
    EXPECT_EQ(akills[1]->reason, "first");
    EXPECT_EQ(akills[1]->who, "Oper");
    EXPECT_EQ(akills[1]->time, 10);
    EXPECT_EQ(akills[1]->expires, 20);
    // These three fields are not part of an autokill record here and must stay zero.
    EXPECT_EQ(akills[1]->num, 0);
    EXPECT_EQ(akills[1]->limit, 0);
    EXPECT_EQ(akills[1]->lastused, 0);
    auto excludes = masks(MD_EXCLUSION);
    ASSERT_EQ(excludes.size(), 1u);
    EXPECT_EQ(excludes[0]->mask, "*@safe");
    EXPECT_EQ(excludes[0]->reason, "trusted");
    EXPECT_EQ(excludes[0]->who, "Admin");
    EXPECT_EQ(excludes[0]->time, 5);
    EXPECT_EQ(excludes[0]->expires, 6);
}

TEST(TrircdMasks, ExceptionsKeepTheirLimit) {
    TrircdData d = minimal();
    // The limit is signed, and -1 is kept as it stands. The record without a mask is skipped,
    // limit included.
    d.exceptions = {{"*@a", 3, "Oper", "first", 1, 2}, {std::nullopt, 4, "Oper", "skipped", 0, 0},
                    {"*@c", -1, "Other", std::nullopt, 5, 6}};
    ASSERT_FALSE(load(d).fatal);
    auto ex = masks(MD_EXCEPTION);
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0]->mask, "*@c");
    EXPECT_EQ(ex[0]->limit, -1);
    EXPECT_EQ(ex[0]->who, "Other");
    EXPECT_FALSE(ex[0]->reason);
    EXPECT_EQ(ex[0]->time, 5);
    EXPECT_EQ(ex[0]->expires, 6);
    EXPECT_EQ(ex[1]->mask, "*@a");
    EXPECT_EQ(ex[1]->limit, 3);
    EXPECT_EQ(ex[1]->reason, "first");
    EXPECT_EQ(ex[1]->num, 0);
}

TEST(TrircdMasks, LineFilesStoreTimesFromVersion23) {
    // Version 22 of these files holds no times, so the reader takes the current time instead.
    // Fixing the clock makes that value testable.
    setenv("CARRYOVER_NOW", "1200000000", 1);
    struct Case {
        std::uint32_t version;
        Time time;
        Time expires;
    };
    // For version 22 the set time is the fixed clock and the expiry is 0. From 23 on, the 100 and
    // 200 of the record come through.
    const Case cases[] = {{22, 1200000000, 0}, {23, 100, 200}, {25, 100, 200}};
    // Pairs each version field with the mask type its file fills, so one loop body serves the
    // three files.
    const std::pair<std::uint32_t TrircdData::*, int> files[] = {
        {&TrircdData::sgline_version, MD_SGLINE},
        {&TrircdData::sqline_version, MD_SQLINE},
        {&TrircdData::szline_version, MD_SZLINE},
    };
    for (const Case& c : cases) {
        for (auto [version, type] : files) {
            SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << type);
            TrircdData d = minimal();
            d.*version = c.version;
            std::vector<TrircdMask> lines = {{"*mask*", "why", "Setter", 100, 200}, {std::nullopt, "x", "y", 1, 1}};
            // All three files get the same records, but just the one under test has its version
            // changed; masks(type) then looks at that file's result alone.
            d.sglines = d.sqlines = d.szlines = lines;
            LoadResult r = load(d);
            ASSERT_FALSE(r.fatal) << *r.fatal;
            auto got = masks(type);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0]->mask, "*mask*");
            EXPECT_EQ(got[0]->reason, "why");
            EXPECT_EQ(got[0]->who, "Setter");
            EXPECT_EQ(got[0]->time, c.time);
            EXPECT_EQ(got[0]->expires, c.expires);
        }
    }
    // The setting belongs to the whole process, so it is taken back for the tests that run
    // afterwards.
    unsetenv("CARRYOVER_NOW");
}

TEST(TrircdNews, ItemsInReverseFileOrder) {
    TrircdData d = minimal();
    // Types 0 and 1 match NEWS_LOGON and NEWS_OPER, and an unknown type 7 is kept. The number
    // 0xFFFFFFFF becomes -1, and the 40-character name is cut to 32.
    d.news = {{0, 1, "first", "Bob", 10}, {1, 0xFFFFFFFF, std::nullopt, std::string(40, 'a'), 20},
              {7, 3, "third", "", 30}};
    ASSERT_FALSE(load(d).fatal);
    std::vector<NewsItem*> items;
    for (NewsItem& n : store().news) items.push_back(&n);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->type, 7);  // not translated
    EXPECT_EQ(items[0]->text, "third");
    EXPECT_EQ(items[1]->type, NEWS_OPER);
    EXPECT_EQ(items[1]->num, -1);
    EXPECT_FALSE(items[1]->text);
    EXPECT_EQ(items[1]->who, std::string(32, 'a'));
    EXPECT_EQ(items[1]->time, 20);
    EXPECT_EQ(items[2]->type, NEWS_LOGON);
    EXPECT_EQ(items[2]->num, 1);
    EXPECT_EQ(items[2]->who, "Bob");
}

// Gives each of these files in turn a version outside and inside 22 to 25 while the others stay
// valid, so the message must name the file that was changed.
TEST(TrircdSideFiles, VersionBoundsAndShortFiles) {
    const std::pair<const char*, std::uint32_t TrircdData::*> files[] = {
        {"oper.db", &TrircdData::oper_version},       {"akill.db", &TrircdData::akill_version},
        {"exclude.db", &TrircdData::exclude_version}, {"exception.db", &TrircdData::exception_version},
        {"news.db", &TrircdData::news_version},       {"sgline.db", &TrircdData::sgline_version},
        {"sqline.db", &TrircdData::sqline_version},   {"szline.db", &TrircdData::szline_version},
    };
    for (auto [name, version] : files) {
        SCOPED_TRACE(name);
        const std::string path = std::string("DIR/") + name;
        for (std::uint32_t v : {21u, 22u, 25u, 26u}) {
            TrircdData d = minimal();
            d.*version = v;
            std::optional<std::string> fatal;
            if (v < 22 || v > 25) fatal = "Wrong version number on " + path + "\n";
            EXPECT_EQ(load(d).fatal, fatal) << v;
        }
        // The count is due behind the version word.
        EXPECT_EQ(load_with(minimal(), name, version_word(25)).fatal, "Read error on " + path + "\n");
    }
}

}  // namespace
