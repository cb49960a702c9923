// oper.db, akill.db and news.db, detection, and the load sequence with its
// optional files.
#include <gtest/gtest.h>

#include <filesystem>

#include "converter/readers/ptlink.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/ptlink_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ptlink_testing;
using testing_support::TempDir;

// Nicknames for the operator lists: Bob with his alias bob_, Carol, Dan.
PtlinkData side_files() {
    PtlinkData d = nicks_only({nick("Bob"), linked("bob_", "Bob"), nick("Carol"), nick("Dan")});
    // These are the highest versions the reader accepts for each file. Resetting a version leaves
    // that file out of the written directory, which EveryFileIsOptional uses.
    d.oper_version = 2;
    d.akill_version = 1;
    d.news_version = 1;
    return d;
}

// The nickname must be one that the load stored, because the result is dereferenced directly.
std::int16_t priv_of(const char* nick) { return nickgroup_of_nick(nick)->os_priv; }

TEST(PtlinkOper, ListsRaisePrivileges) {
    for (std::uint16_t version : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        PtlinkData d = side_files();
        d.oper_version = version;
        // Nobody matches no loaded nickname and the last entry is null; both must be passed over
        // without a warning, since err has to stay empty.
        d.admins = {"Carol", "Nobody", std::nullopt};
        // CAROL repeats an administrator in other letter case, and the operator listing must not
        // lower her privilege.
        d.opers = {"bob_", "CAROL", std::nullopt};
        // All 32 bits set must come back as -1, the same bits taken as a signed number.
        d.maxusercnt = 0xFFFFFFFF;
        d.maxusertime = 1234567890;
        LoadResult r = load(d);
        // The streamed message is evaluated only when the assertion fails, that is when fatal
        // holds a value, so an empty optional is not dereferenced.
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(priv_of("Carol"), OS_PRIV_SERVICES_ADMIN);  // in both lists
        EXPECT_EQ(priv_of("Bob"), OS_PRIV_SERVICES_OPER);     // through an alias
        EXPECT_EQ(priv_of("Dan"), 0);
        EXPECT_EQ(store().maxusercnt, -1);
        EXPECT_EQ(store().maxusertime, 1234567890);
    }
}

TEST(PtlinkOper, AdministratorAliasOutranksOperatorListing) {
    PtlinkData d = side_files();
    // bob_ and Bob share one nickname group, so both lists reach the same os_priv by different
    // names.
    d.admins = {"bob_"};
    d.opers = {"Bob"};
    ASSERT_FALSE(load(d).fatal);
    EXPECT_EQ(priv_of("Bob"), OS_PRIV_SERVICES_ADMIN);
}

TEST(PtlinkOper, NegativeCountsReadNoNames) {
    PtlinkData d = side_files();
    // After the 0xFF mark and version 1 come the two list counts, -32768 and -1 as signed 16-bit
    // numbers. Taken as unsigned they would make the reader look for names and run off the file
    // instead of reaching 77 and 88.
    std::string file = Bytes().u8(0xFF).u16(1).u16(0x8000).u16(0xFFFF).u32(77).u32(88).s;
    LoadResult r = load_with(d, "oper.db", file);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(store().maxusercnt, 77);
    EXPECT_EQ(store().maxusertime, 88);
}

TEST(PtlinkAkill, RecordsWithAMask) {
    PtlinkData d = side_files();
    // The record without a mask is dropped, but its other fields still have to be read or the
    // third record would be misread. The setter of 40 characters ends up with 32.
    d.akills = {{"*@one", "r1", "Bob", 10, 20},
                {std::nullopt, "not kept", "Carol", 11, 0},
                {"two@*", std::nullopt, std::string(40, 'w'), 12, 0}};
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    std::vector<MaskData*> akills;
    for (MaskData& md : store().masks[MD_AKILL]) akills.push_back(&md);
    ASSERT_EQ(akills.size(), 2u);
    // Head insertion: the last record of the file comes first.
    EXPECT_EQ(akills[1]->mask, "*@one");
    EXPECT_EQ(akills[1]->reason, "r1");
    EXPECT_EQ(akills[1]->who, "Bob");
    EXPECT_EQ(akills[1]->time, 10);
    EXPECT_EQ(akills[1]->expires, 20);
    EXPECT_EQ(akills[1]->num, 0);
    EXPECT_EQ(akills[0]->mask, "two@*");
    EXPECT_FALSE(akills[0]->reason);
    EXPECT_EQ(akills[0]->who, std::string(32, 'w'));
}

TEST(PtlinkNews, ItemsInReverseOrder) {
    PtlinkData d = side_files();
    // Types 0 and 1 become NEWS_LOGON and NEWS_OPER. A null text stays unset, while an empty one
    // comes back as an empty string.
    d.news = {{0, 1, "logon news", "Bob", 100}, {1, 7, std::nullopt, "Carol", 200}, {5, 9, "", "", 300}};
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    std::vector<NewsItem*> news;
    for (NewsItem& n : store().news) news.push_back(&n);
    ASSERT_EQ(news.size(), 3u);
    EXPECT_EQ(news[2]->type, NEWS_LOGON);
    EXPECT_EQ(news[2]->num, 1);
    EXPECT_EQ(news[2]->text, "logon news");
    EXPECT_EQ(news[2]->who, "Bob");
    EXPECT_EQ(news[2]->time, 100);
    EXPECT_EQ(news[1]->type, NEWS_OPER);
    EXPECT_FALSE(news[1]->text);
    EXPECT_EQ(news[0]->type, 5);  // not translated
    EXPECT_EQ(news[0]->text, "");
}

TEST(PtlinkSideFiles, VersionBoundsAndCounts) {
    struct Case {
        const char* file;
        std::uint16_t version;
        bool accepted;
    };
    const Case cases[] = {
        {"oper.db", 0, false}, {"oper.db", 1, true}, {"oper.db", 2, true}, {"oper.db", 3, false},
        {"akill.db", 0, false}, {"akill.db", 1, true}, {"akill.db", 2, false},
        {"news.db", 0, false}, {"news.db", 1, true}, {"news.db", 2, false},
    };
    for (const Case& c : cases) {
        // This is the smallest complete body: two empty lists and two numbers for oper.db, one
        // zero count for the others. With nothing missing after the header, a failure can only
        // come from the mark or the version.
        std::string body = std::string(c.file) == "oper.db" ? Bytes().u16(0).u16(0).u32(0).u32(0).s : Bytes().u16(0).s;
        LoadResult r = load_with(side_files(), c.file, Bytes().u8(0xFF).u16(c.version).s + body);
        std::string what = std::string(c.file) + " " + std::to_string(c.version);
        if (c.accepted) {
            EXPECT_FALSE(r.fatal) << what;
        } else {
            EXPECT_EQ(r.fatal, "Wrong version number on DIR/" + std::string(c.file) + "\n") << what;
        }
        // Version 1 is valid for all three files, so the mark 0xFE alone causes this refusal.
        LoadResult bad_mark = load_with(side_files(), c.file, Bytes().u8(0xFE).u16(1).s + body);
        EXPECT_EQ(bad_mark.fatal, "Wrong version number on DIR/" + std::string(c.file) + "\n") << what;
    }
    // Counts beyond the records, and negative counts.
    for (const char* file : {"akill.db", "news.db"}) {
        EXPECT_EQ(load_with(side_files(), file, Bytes().u8(0xFF).u16(1).u16(2).str("x").s).fatal,
                  "Read error on DIR/" + std::string(file) + "\n")
            << file;
        // 0x8000 is -32768 as a signed count and means no records, so the file may end here;
        // ending before the count, as in the next check, is a read error.
        EXPECT_FALSE(load_with(side_files(), file, Bytes().u8(0xFF).u16(1).u16(0x8000).s).fatal) << file;
        EXPECT_EQ(load_with(side_files(), file, Bytes().u8(0xFF).u16(1).s).fatal,
                  "Read error on DIR/" + std::string(file) + "\n")
            << file;
    }
    EXPECT_EQ(load_with(side_files(), "oper.db", Bytes().u8(0xFF).u16(1).u16(1).s).fatal,
              "Read error on DIR/oper.db\n");
}

TEST(PtlinkDetect, VlineDbTellsThePackage) {
    TempDir dir;
    EXPECT_EQ(ptlink_detect(dir.path().string()), nullptr);
    // The files are empty because detection goes by a readable vline.db and not by content.
    dir.write("nick.db", "");
    EXPECT_EQ(ptlink_detect(dir.path().string()), nullptr);
    dir.write("vline.db", "");
    EXPECT_STREQ(ptlink_detect(dir.path().string()), "PTlink");
    fs::permissions(dir.path() / "vline.db", fs::perms::none);
    if (::access((dir.path() / "vline.db").c_str(), R_OK) != 0) {  // not when running as root
        EXPECT_EQ(ptlink_detect(dir.path().string()), nullptr);
    }
}

// A directory path of `length` characters below `base`.
fs::path directory_of_length(const fs::path& base, std::size_t length) {
    fs::path deep = base;
    while (deep.string().size() < 800) deep /= std::string(100, 'd');
    // The path is split because file systems commonly limit one name to 255 characters. With a
    // base of 20 characters, eight steps of 101 give 828, and a length of 1022 leaves 1022 - 828 -
    // 1 = 193 for the last name.
    fs::path dir = deep / std::string(length - deep.string().size() - 1, 'e');
    fs::create_directories(dir);
    return dir;
}

// When "dir/vline.db" needs more than 1023 characters, the cut path could
// name the directory itself (which is readable) or another file: such a path
// counts as absent, for detection and for every file of the load.
TEST(PtlinkDetect, PathsThatDoNotFitCountAsAbsent) {
    TempDir base;
    fs::path itself = directory_of_length(base.path(), 1022);  // "dir/vline.db" cut to "dir/"
    ASSERT_EQ(itself.string().size(), 1022u);
    EXPECT_EQ(ptlink_detect(itself.string()), nullptr);

    fs::path other = directory_of_length(base.path() / "o", 1021);  // cut to "dir/v", "dir/n", ...
    ASSERT_EQ(other.string().size(), 1021u);
    // These are the first letters of vline, nick, chan, oper and akill; n also stands for news. A
    // directory of 1021 characters and its slash leave room for exactly one letter, so a cut path
    // would open one of these stubs.
    for (const char* stub : {"v", "n", "c", "o", "a"}) {
        std::FILE* f = std::fopen((other / stub).c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("not a database", f);
        std::fclose(f);
    }
    EXPECT_EQ(ptlink_detect(other.string()), nullptr);
    for (const fs::path& dir : {itself, other}) {
        LoadResult r = load_dir(dir.string());
        EXPECT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(store().nicks.empty());
    }
}

TEST(PtlinkLoad, RejectsOptions) {
    TempDir dir;
    // The first element is not taken as an option, and the load stops at the first unknown one, so
    // -y goes unreported.
    LoadResult r = load_dir(dir.path().string(), 0, {"carryover", "-x", "-y"});
    EXPECT_EQ(r.fatal, "Unrecognized option -x\n");
}

TEST(PtlinkLoad, VerboseNamesEachFileInOrder) {
    TempDir dir;
    ptlink_write(dir.path().string(), side_files());
    LoadResult r = load_dir(dir.path().string(), 1);
    ASSERT_FALSE(r.fatal);
    // oper.db refers to people by nickname, so nick.db has to be loaded before it.
    EXPECT_EQ(r.err,
              "Loading nick.db...\nLoading chan.db...\nLoading oper.db...\nLoading akill.db...\n"
              "Loading news.db...\n");
}

TEST(PtlinkLoad, EveryFileIsOptional) {
    TempDir empty;
    LoadResult r = load_dir(empty.path().string());
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(store().nicks.empty());

    // Without akill.db and news.db: no autokills, no news, no message.
    PtlinkData d = side_files();
    d.akill_version.reset();
    d.news_version.reset();
    // Dan's privilege shows that oper.db is still applied when the files after it are absent.
    d.admins = {"Dan"};
    r = load(d);
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(store().masks[MD_AKILL].empty());
    EXPECT_TRUE(store().news.empty());
    EXPECT_EQ(priv_of("Dan"), OS_PRIV_SERVICES_ADMIN);
}

}  // namespace
