// oper.db of both packages, the Daylight-only akill.db, exception.db and
// news.db, the IRCS 1.2 gline.db, detection and the two load sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "converter/readers/daylight.hpp"
#include "converter/source_type.hpp"
#include "converter/store.hpp"
#include "tests/converter/readers/daylight_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace daylight_testing;
using testing_support::TempDir;

// Nicknames for the operator lists: Admin with the linked AdminAlt, Oper,
// Plain and the forbidden Banned.
DaylightData with_operators(DaylightVariant v, std::vector<DaylightNickList> lists) {
    DaylightData d;
    d.variant = v;
    d.nicks = {main_nick("Admin"), linked_nick("AdminAlt", "Admin"), main_nick("Oper"), main_nick("Plain"),
               main_nick("Banned")};
    // Relies on Banned being the last entry of the list above; a nickname added behind it would be
    // forbidden in its place.
    d.nicks.back().status = 0x0002;
    d.oper_lists = std::move(lists);
    return d;
}

std::int16_t priv_of(const char* nick) {
    NickGroupInfo* ng = nickgroup_of_nick(nick);
    // A nickname without a group gives -1, so a missing group cannot pass for a group without
    // privileges, which has 0.
    return ng ? ng->os_priv : -1;
}

TEST(DaylightOper, DaylightListsAndUserCount) {
    // The first list grants the administrator's privilege and the second the operator's. The
    // privilege belongs to the group, so naming AdminAlt raises Admin. The null name, the unknown
    // Nobody and the forbidden Banned are passed over without a warning, and "admin" finds Admin
    // in spite of its case but must not lower what the first list gave.
    DaylightData d = with_operators(DAYLIGHT, {{{"AdminAlt", std::nullopt, "Nobody", "Banned"}, std::nullopt},
                                               {{"Oper", "admin"}, std::nullopt}});
    d.maxusercnt = 4321;
    d.maxusertime = 987654321;
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(priv_of("Admin"), OS_PRIV_SERVICES_ADMIN);  // the higher privilege stays
    EXPECT_EQ(priv_of("Oper"), OS_PRIV_SERVICES_OPER);
    EXPECT_EQ(priv_of("Plain"), 0);
    EXPECT_EQ(store().maxusercnt, 4321);
    EXPECT_EQ(store().maxusertime, 987654321);
}

TEST(DaylightOper, IrcsListsAndUserCount) {
    // The privilege each of the five lists grants.
    const std::int16_t granted[] = {OS_PRIV_SERVICES_ADMIN, OS_PRIV_SERVICES_ADMIN, OS_PRIV_SERVICES_OPER,
                                    OS_PRIV_SERVICES_OPER, OS_PRIV_SERVICES_OPER};
    for (std::size_t list = 0; list < 5; ++list) {
        // The other four lists stay empty, so the privilege found below can come only from this
        // one.
        std::vector<DaylightNickList> lists(5);
        lists[list].nicks = {"Oper"};
        DaylightData d = with_operators(IRCS, lists);
        d.maxusercnt = 77;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(priv_of("Oper"), granted[list]) << "list " << list + 1;
        // Each load starts from an emptied store, so this value cannot be left over from the round
        // before.
        EXPECT_EQ(store().maxusercnt, 77);
        EXPECT_EQ(store().maxusertime, 0);
    }
    // Named in the second and the fifth list: the administrator's privilege.
    std::vector<DaylightNickList> lists(5);
    lists[1].nicks = {"Admin"};
    // AdminAlt shares Admin's group, so this later and lower grant reaches the same os_priv and
    // must leave it alone.
    lists[4].nicks = {"AdminAlt", std::nullopt, "Banned"};
    ASSERT_FALSE(load(with_operators(IRCS, lists)).fatal);
    EXPECT_EQ(priv_of("Admin"), OS_PRIV_SERVICES_ADMIN);
}

TEST(DaylightOper, NegativeListCountsReadNoNames) {
    for (DaylightVariant v : both_variants) {
        // The first list has no names and a stored count of 0xFFFF, which is -1 as a signed 16-bit
        // number. Taken for 65535 it would swallow the second list, and Oper would get the wrong
        // privilege or the load would fail.
        std::vector<DaylightNickList> lists = {{{}, std::uint16_t{0xFFFF}}, {{"Oper"}, std::nullopt}};
        DaylightData d = with_operators(v, lists);
        d.maxusercnt = 5;
        LoadResult r = load(d);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        // The same position means different things: the second list holds administrators in IRCS
        // 1.2 and operators in Daylight.
        EXPECT_EQ(priv_of("Oper"), v == IRCS ? OS_PRIV_SERVICES_ADMIN : OS_PRIV_SERVICES_OPER);
        EXPECT_EQ(store().maxusercnt, 5);
    }
}

TEST(DaylightOper, CutRecordIsAReadError) {
    for (DaylightVariant v : both_variants) {
        DaylightData d = with_operators(v, {});
        std::string file = file_of(d, "oper.db");
        // One missing byte at the very end is enough for a fatal error, so the reader has to check
        // its last read too and may not settle for a partly filled value.
        EXPECT_EQ(load_with(d, "oper.db", file.substr(0, file.size() - 1)).fatal, "Read error on DIR/oper.db\n");
        EXPECT_FALSE(load_with(d, "oper.db", file + "\1").fatal);  // nothing after the record is read
    }
}

TEST(DaylightMaskFiles, AutokillsExceptionsAndGlines) {
    DaylightData d = minimal(DAYLIGHT);
    // A record without a mask is read and then dropped, so two of the three remain; a null reason
    // is no ground for dropping one. The name of the setter is cut to the 32 bytes of its field.
    d.akills = {{"*@a.example", "first", "Oper", 10, 20},
                {std::nullopt, "no mask", "Oper", 0, 0},
                {"b@*", std::nullopt, std::string(40, 'w'), 30, 0}};
    // The limit is a signed 16-bit number: 0xFFFF comes out as -1 and is kept like that. Here too
    // the null mask drops its record, although its limit is valid.
    d.exceptions = {{"*@shell", 20, "Oper", "shell", 1, 2}, {std::nullopt, 3, "", "none", 0, 0},
                    {"*@nat", 0xFFFF, "Oper", std::nullopt, 5, 6}};
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    auto akills = masks(MD_AKILL);
    ASSERT_EQ(akills.size(), 2u);
    // Head insertion: the last record of the file comes first.
    EXPECT_EQ(akills[0]->mask, "b@*");
    EXPECT_FALSE(akills[0]->reason);
    EXPECT_EQ(akills[0]->who, std::string(32, 'w'));
    EXPECT_EQ(akills[1]->mask, "*@a.example");
    EXPECT_EQ(akills[1]->reason, "first");
    EXPECT_EQ(akills[1]->who, "Oper");
    EXPECT_EQ(akills[1]->time, 10);
    EXPECT_EQ(akills[1]->expires, 20);
    // An autokill record has neither a number nor a limit of its own, so these two fields of the
    // shared MaskData must be 0 and not hold leftovers.
    EXPECT_EQ(akills[1]->num, 0);
    EXPECT_EQ(akills[1]->limit, 0);
    auto ex = masks(MD_EXCEPTION);
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0]->mask, "*@nat");
    EXPECT_EQ(ex[0]->limit, -1);
    EXPECT_FALSE(ex[0]->reason);
    EXPECT_EQ(ex[1]->mask, "*@shell");
    EXPECT_EQ(ex[1]->limit, 20);
    EXPECT_EQ(ex[1]->who, "Oper");
    EXPECT_EQ(ex[1]->reason, "shell");
    EXPECT_EQ(ex[1]->time, 1);
    EXPECT_EQ(ex[1]->expires, 2);
    EXPECT_EQ(ex[1]->num, 0);

    DaylightData i = minimal(IRCS);
    // User and host are separate texts, joined with "@" into one mask. A null on either side drops
    // the record, but an empty text does not: the last record has two empty ones and becomes "@".
    i.glines = {{"user", "host.example", "reason", "Oper", 7, 8},
                {"nohost", std::nullopt, "dropped", "Oper", 0, 0},
                {std::nullopt, "nouser", "dropped", "Oper", 0, 0},
                {"", "", std::nullopt, std::string(33, 'g'), 0, 0}};
    // This load empties the store first, so the masks of the Daylight half are gone and the counts
    // below are those of the glines alone.
    r = load(i);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    // Glines go into the same list as autokills; there is no mask type of their own.
    auto glines = masks(MD_AKILL);
    ASSERT_EQ(glines.size(), 2u);
    EXPECT_EQ(glines[0]->mask, "@");
    EXPECT_EQ(glines[0]->who, std::string(32, 'g'));
    EXPECT_EQ(glines[1]->mask, "user@host.example");
    EXPECT_EQ(glines[1]->reason, "reason");
    EXPECT_EQ(glines[1]->who, "Oper");
    EXPECT_EQ(glines[1]->time, 7);
    EXPECT_EQ(glines[1]->expires, 8);
    EXPECT_TRUE(masks(MD_EXCEPTION).empty());
}

TEST(DaylightNews, ItemsStandInReverseOrder) {
    DaylightData d = minimal(DAYLIGHT);
    // The item number is a signed 32-bit value, so 0xFFFFFFFF is expected as -1. Types 0 and 1
    // match NEWS_LOGON and NEWS_OPER, while 7 matches neither of them and still must not cause an
    // error or a drop.
    d.news = {{0, 1, "one", "Oper", 100}, {1, 2, std::nullopt, std::string(33, 'a'), 200}, {7, 0xFFFFFFFF, "three", "", 300}};
    ASSERT_FALSE(load(d).fatal);
    std::vector<NewsItem*> items;
    for (NewsItem& n : store().news) items.push_back(&n);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->num, -1);
    EXPECT_EQ(items[0]->type, 7);  // as read
    EXPECT_EQ(items[0]->text, "three");
    EXPECT_EQ(items[1]->num, 2);
    EXPECT_EQ(items[1]->type, NEWS_OPER);
    EXPECT_FALSE(items[1]->text);
    EXPECT_EQ(items[1]->who, std::string(32, 'a'));
    EXPECT_EQ(items[2]->num, 1);
    EXPECT_EQ(items[2]->type, NEWS_LOGON);
    EXPECT_EQ(items[2]->who, "Oper");
    EXPECT_EQ(items[2]->time, 100);
}

// The single-package files, each with its stored count and version.
struct SideFile {
    // Serves both as the file to write and as the name expected in the fatal messages.
    const char* name;
    DaylightVariant variant;
    // Puts one real record into the data, whatever count is stored. No count means the true one; a
    // stored 2 asks for one record more than the file has.
    void (*fill)(DaylightData&, std::optional<std::uint16_t> count, std::uint32_t version);
    // Tells how many records reached the store; it is called only after a load that ended
    // normally.
    std::size_t (*loaded)();
};

// Lambdas without captures convert to the plain function pointers of SideFile. The entries for
// akill.db and gline.db both count the MD_AKILL list, which works because each load handles one
// package and starts with an empty store.
const SideFile side_files[] = {
    {"akill.db", DAYLIGHT,
     [](DaylightData& d, std::optional<std::uint16_t> count, std::uint32_t version) {
         d.akills = {{"*@x", "r", "w", 0, 0}};
         d.akill_count = count;
         d.akill_version = version;
     },
     [] { return masks(MD_AKILL).size(); }},
    {"exception.db", DAYLIGHT,
     [](DaylightData& d, std::optional<std::uint16_t> count, std::uint32_t version) {
         d.exceptions = {{"*@x", 1, "w", "r", 0, 0}};
         d.exception_count = count;
         d.exception_version = version;
     },
     [] { return masks(MD_EXCEPTION).size(); }},
    {"news.db", DAYLIGHT,
     [](DaylightData& d, std::optional<std::uint16_t> count, std::uint32_t version) {
         d.news = {{0, 1, "t", "w", 0}};
         d.news_count = count;
         d.news_version = version;
     },
     [] { return store().news.size(); }},
    {"gline.db", IRCS,
     [](DaylightData& d, std::optional<std::uint16_t> count, std::uint32_t version) {
         d.glines = {{"u", "h", "r", "w", 0, 0}};
         d.gline_count = count;
         d.gline_version = version;
     },
     [] { return masks(MD_AKILL).size(); }},
};

TEST(DaylightSideFiles, CountsAndVersions) {
    struct Case {
        const char* what;
        std::optional<std::uint16_t> count;
        std::uint32_t version;
        std::optional<std::string> fatal;  // "%s" stands for the file
        // Has a meaning only for cases without a fatal message.
        std::size_t loaded;
    };
    const Case cases[] = {
        {"as written", std::nullopt, 8, std::nullopt, 1},
        {"zero", 0, 8, std::nullopt, 0},
        {"32768 is negative", 0x8000, 8, std::nullopt, 0},
        {"65535 is -1", 0xFFFF, 8, std::nullopt, 0},
        {"beyond the records", 2, 8, "Read error on DIR/%s\n", 0},
        {"version 7", std::nullopt, 7, "Wrong version number on DIR/%s\n", 0},
        {"version 9", std::nullopt, 9, "Wrong version number on DIR/%s\n", 0},
    };
    for (const SideFile& f : side_files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << f.name << ": " << c.what);
            DaylightData d = minimal(f.variant);
            f.fill(d, c.count, c.version);
            LoadResult r = load(d);
            // A copy, because the same case is used again for the next file and its "%s" must
            // still be there. For news.db "Read error on DIR/%s" becomes "Read error on
            // DIR/news.db".
            std::optional<std::string> fatal = c.fatal;
            if (fatal) fatal->replace(fatal->find("%s"), 2, f.name);
            EXPECT_EQ(r.fatal, fatal);
            if (!r.fatal) {
                EXPECT_EQ(f.loaded(), c.loaded);
            }
        }
        // A file too short for its count word.
        DaylightData d = minimal(f.variant);
        // The version word 8, high byte first, and then only one of the two bytes of the count.
        // The length is given because the literal contains NULs.
        EXPECT_EQ(load_with(d, f.name, std::string("\0\0\0\x08\0", 5)).fatal,
                  std::string("Read error on DIR/") + f.name + "\n");
    }
}

TEST(DaylightDetect, FilesThatTellThePackagesApart) {
    struct Case {
        std::vector<const char*> files;
        // The name that detection should report, or null where the package should not be
        // recognized.
        const char* daylight;
        const char* ircs;
    };
    const Case cases[] = {
        {{"services.conn"}, "Daylight", nullptr},
        {{"gline.db"}, nullptr, "IRCS 1.2"},
        {{"services.conn", "gline.db"}, "Daylight", "IRCS 1.2"},
        {{"nick.db", "chan.db", "oper.db", "akill.db"}, nullptr, nullptr},
        {{}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The files are empty, so detection can go only by their presence; whether they can be
        // read is found out by the load.
        for (const char* f : c.files) dir.write(f, "");
        std::string path = dir.path().string();
        const char* d = daylight_detect(path);
        const char* i = ircs_detect(path);
        // Null and "" are made equal on both sides so that texts are compared; comparing the
        // pointers themselves would compare addresses.
        EXPECT_EQ(d ? std::string(d) : "", c.daylight ? c.daylight : "");
        EXPECT_EQ(i ? std::string(i) : "", c.ircs ? c.ircs : "");
    }
}

// A directory under base whose absolute path has exactly `length` characters.
std::string dir_of_length(const fs::path& base, std::size_t length) {
    std::string path = base.string();
    while (path.size() < length) {
        // One character is set aside for the slash. The base has to be at least two characters
        // shorter than the wanted length, or there is no room for a name.
        std::size_t left = length - path.size() - 1;
        // A step of 100 is taken only when more than 200 are left, so at least 100 remain for the
        // next name and the last one is never empty. From a base of 20 characters to 1009: 988 are
        // left, eight steps of 101 bring the path to 828, and a final name of 180 with its slash
        // makes 1009.
        path += "/" + std::string(left > 200 ? 100 : left, 'd');
        // Creates a single level, so it has to run in each round, while the parent already exists.
        fs::create_directory(path);
    }
    return path;
}

TEST(DaylightDetect, APathThatDoesNotFitIsAbsent) {
    // "/services.conn" is 14 characters and "/gline.db" 9: at 1009 and 1014
    // the paths fit exactly, one more and they would be cut; at 1022 and 1023
    // the cut text would be the directory itself.
    struct Case {
        std::size_t length;
        bool daylight;
        bool ircs;
    };
    const Case cases[] = {{1009, true, true}, {1010, false, true}, {1014, false, true}, {1015, false, false},
                          {1022, false, false}, {1023, false, false}};
    for (const Case& c : cases) {
        TempDir base;
        std::string dir = dir_of_length(base.path(), c.length);
        // The cases differ by one character, so a directory of the wrong length would make the
        // results below meaningless.
        ASSERT_EQ(dir.size(), c.length);
        // The file is written only where its whole path has at most 1023 characters: 1009 + 14 =
        // 1023 still gets it, 1010 + 14 = 1024 does not.
        if (dir.size() + 14 <= 1023) std::ofstream(dir + "/services.conn") << "";
        if (dir.size() + 9 <= 1023) std::ofstream(dir + "/gline.db") << "";
        EXPECT_EQ(daylight_detect(dir) != nullptr, c.daylight) << c.length;
        EXPECT_EQ(ircs_detect(dir) != nullptr, c.ircs) << c.length;
    }
}

TEST(DaylightLoad, SequencesInOrderWithTheirMessages) {
    struct Case {
        DaylightVariant variant;
        const char* messages;
    };
    const Case cases[] = {
        {DAYLIGHT,
         "Loading nick.db...\nLoading chan.db...\nLoading oper.db...\nLoading akill.db...\n"
         "Loading exception.db...\nLoading news.db...\n"},
        {IRCS, "Loading nick.db...\nLoading chan.db...\nLoading oper.db...\nLoading gline.db...\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        daylight_write(dir.path().string(), minimal(c.variant));
        LoadResult r = load_dir(dir.path().string(), c.variant, 1);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err, c.messages);
        // The second load of the same directory, at verbosity 0, must print nothing: the progress
        // lines depend on the verbosity alone.
        EXPECT_EQ(load_dir(dir.path().string(), c.variant, 0).err, "");
    }
}

TEST(DaylightLoad, EveryFileOfTheSequenceIsRequired) {
    const std::pair<DaylightVariant, std::vector<const char*>> packages[] = {
        {DAYLIGHT, {"nick.db", "chan.db", "oper.db", "akill.db", "exception.db", "news.db"}},
        {IRCS, {"nick.db", "chan.db", "oper.db", "gline.db"}},
    };
    for (const auto& [variant, files] : packages) {
        for (const char* missing : files) {
            TempDir dir;
            daylight_write(dir.path().string(), minimal(variant));
            fs::remove(dir.path() / missing);
            // Verbosity 1 is needed for the check of the progress lines below.
            LoadResult r = load_dir(dir.path().string(), variant, 1);
            EXPECT_EQ(r.fatal, std::string("Can't open DIR/") + missing + " for reading: No such file or directory\n");
            // Loading stops at the missing file.
            EXPECT_EQ(r.err.substr(r.err.size() - std::string(missing).size() - 12),
                      std::string("Loading ") + missing + "...\n");
        }
    }
}

TEST(DaylightLoad, OptionsAreRejected) {
    TempDir dir;
    daylight_write(dir.path().string(), minimal(DAYLIGHT));
    for (DaylightVariant v : both_variants) {
        // The first element is the program's name and is not taken for an option. Of the two that
        // follow, only the first is reported, because the error ends the load at once.
        LoadResult r = load_dir(dir.path().string(), v, 0, {"carryover", "-x", "-y"});
        EXPECT_EQ(r.fatal, "Unrecognized option -x\n");
        // Options are refused before any nickname is stored, so it does not matter that the
        // directory holds Daylight's files for both variants.
        EXPECT_TRUE(store().nicks.empty());
    }
}

TEST(DaylightLoad, SourceTypeTableEntries) {
    std::vector<std::string> names;
    for (const SourceType& t : source_types()) names.push_back(t.name);
    // The order has an effect beyond tidiness: where the files of two packages lie together,
    // detection takes the earlier entry, so moving an entry can change which reader is chosen.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    struct Entry {
        const char* name;
        const char* (*detect)(const std::string&);
        void (*load)(const std::string&, int, const ReaderOptions&);
    };
    for (const Entry& e : {Entry{"daylight", daylight_detect, daylight_load}, Entry{"ircs-1.2", ircs_detect, ircs_load}}) {
        auto it = std::find_if(source_types().begin(), source_types().end(),
                               [&](const SourceType& t) { return std::string(t.name) == e.name; });
        // Must stop the test when the name is missing, since the next lines dereference the
        // iterator.
        ASSERT_NE(it, source_types().end()) << e.name;
        EXPECT_EQ(it->detect, e.detect);
        EXPECT_EQ(it->load, e.load);
    }
}

TEST(DaylightLoad, ProgramDetectsSelectsAndRefuses) {
    TempDir both;  // Daylight's files and a gline.db
    daylight_write(both.path().string(), minimal(DAYLIGHT));
    // A well-formed gline.db without records: the version word 8 and a count of 0. Its presence
    // alone makes the directory match both packages.
    both.write("gline.db", std::string("\0\0\0\x08\0\0", 6));
    TempDir ircs;
    daylight_write(ircs.path().string(), minimal(IRCS));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    const std::string dir = both.path().string();
    // Naming the type skips detection, and its case does not matter. The options of the last two
    // cases reach the chosen reader, which refuses them, and the usage text follows its message.
    const Case cases[] = {
        {{dir}, 0, "Found Daylight databases\n"},  // the earlier entry of the table wins
        {{"+DAYLIGHT", dir}, 0, ""},
        {{ircs.path().string()}, 0, "Found IRCS 1.2 databases\n"},
        {{"+IRCS-1.2", ircs.path().string()}, 0, ""},
        {{"+daylight", "-reset", dir}, 1, "Unrecognized option -reset\nUsage: "},
        {{"+ircs-1.2", "-reset", dir}, 1, "Unrecognized option -reset\nUsage: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {CARRYOVER_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testing_support::run_process(argv);
        EXPECT_EQ(r.exit_status, c.status) << c.args[0] << r.err;
        // Only the start is compared, because the usage text goes on after it. An empty err_start
        // therefore compares nothing, and those cases rest on the exit status and the output.
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args[0];
        // Standard output has to be empty exactly when the program fails, so a caller never gets
        // part of a document together with an error.
        EXPECT_EQ(r.out.empty(), c.status != 0) << c.args[0];
    }
    // services.conn and no nick.db: detected, then refused by the first open.
    TempDir bare;
    bare.write("services.conn", "");
    auto r = testing_support::run_process({CARRYOVER_BIN, bare.path().string()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    // The path of the temporary directory is replaced by DIR first, which allows the complete text
    // to be compared.
    EXPECT_EQ(hide_dir(r.err, bare.path().string()),
              "Found Daylight databases\nCan't open DIR/nick.db for reading: No such file or directory\n");
}

}  // namespace
