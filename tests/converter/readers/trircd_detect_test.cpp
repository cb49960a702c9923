// Detection of trircd 4.26 data and the load sequence: the files in their
// order, the verbose lines, options and missing files.
#include <gtest/gtest.h>

#include <string>

#include "converter/readers/trircd.hpp"
#include "converter/source_type.hpp"
#include "converter/text.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;
using testing_support::TempDir;

// Checks how a directory is recognised as trircd 4.26 data and how the load sequence walks through
// its files. Detection depends on the version word of cforbid.db alone, and the source type table
// ties the detector and the loader to one name. The load tests start from a complete generated
// directory, then take one thing away or add one option and compare the message. The last one
// shows why the order of the files matters: links are resolved before channels and operators look
// nicknames up.
TEST(TrircdDetect, VersionWordOfCforbidDb) {
    struct Case {
        const char* what;
        std::optional<std::string> cforbid;  // none: no such file
        bool found;
    };
    // The version word is big-endian, so 25 is the bytes 0, 0, 0, 0x19. Lengths are given because
    // the literals start with NUL bytes and would otherwise come out empty.
    const Case cases[] = {
        {"version 25 and anything after it", std::string("\0\0\0\x19garbage", 11), true},
        {"version 25 alone", std::string("\0\0\0\x19", 4), true},
        {"version 24", std::string("\0\0\0\x18", 4), false},
        {"version 26", std::string("\0\0\0\x1a", 4), false},
        {"three bytes", std::string("\0\0\0", 3), false},
        {"empty", std::string(), false},
        {"missing", std::nullopt, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.cforbid) dir.write("cforbid.db", *c.cforbid);
        // The detector returns null when it does not recognise the directory; a null pointer must
        // not reach std::string.
        const char* found = trircd_detect(dir.path().string());
        EXPECT_EQ(found ? std::string(found) : "", c.found ? "trircd-4.26" : "") << c.what;
    }
}

TEST(TrircdDetect, PathThatWouldBeCutCountsAsAbsent) {
    TempDir dir;
    dir.write("cforbid.db", version_word(25));
    dir.write("cforbid.d", version_word(25));
    std::string path = dir.path().string();
    EXPECT_TRUE(trircd_detect(path));
    // Padded with slashes so that "/cforbid.db" would be cut to "/cforbid.d",
    // a file that exists: it must not be taken for the real one.
    std::string padded = path + std::string(PATH_BUFFER_SIZE - 11 - path.size(), '/');
    // The padded directory has PATH_BUFFER_SIZE - 11 characters and "/cforbid.db" adds 11. The
    // whole path would fill the buffer with no room for the closing NUL, so its last character is
    // cut.
    ASSERT_EQ(source_path(padded, "cforbid.db").size(), PATH_BUFFER_SIZE - 1);
    ASSERT_EQ(source_path(padded, "cforbid.db").substr(PATH_BUFFER_SIZE - 11), "/cforbid.d");
    EXPECT_FALSE(trircd_detect(padded));
}

TEST(TrircdDetect, RegisteredUnderItsName) {
    const SourceType* entry = nullptr;
    for (const SourceType& t : source_types()) {
        if (std::string(t.name) == "trircd-4.26") entry = &t;
    }
    ASSERT_TRUE(entry);
    // The function pointers themselves are compared, so an entry wired to another reader's
    // functions fails here.
    EXPECT_EQ(entry->detect, trircd_detect);
    EXPECT_EQ(entry->load, trircd_load);
}

TEST(TrircdLoad, VerboseLinesInLoadOrder) {
    TempDir dir;
    trircd_write(dir.path().string(), minimal());
    LoadResult r = load_dir(dir.path().string(), 1);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err,
              "Loading nick.db...\nLoading ajoin.db...\nLoading chan.db...\nLoading cforbid.db...\n"
              "Loading oper.db...\nLoading akill.db...\nLoading exclude.db...\nLoading exception.db...\n"
              "Loading news.db...\nLoading sgline.db...\nLoading sqline.db...\nLoading szline.db...\n");
    // The same directory at verbosity 0 prints nothing, so the lines above come from the verbosity
    // level alone.
    EXPECT_EQ(load_dir(dir.path().string(), 0).err, "");
}

TEST(TrircdLoad, AnyOptionIsRejected) {
    TempDir dir;
    trircd_write(dir.path().string(), minimal());
    // The first element is the program name and is not checked as an option. Of the two options
    // behind it, the first one is reported.
    LoadResult r = load_dir(dir.path().string(), 0, {"carryover", "-reset", "-other"});
    EXPECT_EQ(r.fatal, "Unrecognized option -reset\n");
}

TEST(TrircdLoad, EveryFileIsRequired) {
    for (const char* name : trircd_file_names) {
        SCOPED_TRACE(name);
        TempDir dir;
        trircd_write(dir.path().string(), minimal());
        // The full set is written first, so this is the only file missing and the load gets as far
        // as its turn.
        std::filesystem::remove(dir.path() / name);
        LoadResult r = load_dir(dir.path().string(), 1);
        EXPECT_EQ(r.fatal, "Can't open DIR/" + std::string(name) + " for reading: No such file or directory\n");
        // The files before it were read; the missing one was announced.
        EXPECT_NE(r.err.find("Loading " + std::string(name) + "...\n"), std::string::npos);
    }
}

TEST(TrircdLoad, FileTableMatchesTheGenerator) {
    ASSERT_EQ(trircd_files().size(), std::size(trircd_file_names));
    for (std::size_t i = 0; i < trircd_files().size(); ++i) {
        EXPECT_STREQ(trircd_files()[i].name, trircd_file_names[i]);
        // Pointers are compared: the lookup must return the table's own entry and not merely one
        // of the same name.
        EXPECT_EQ(trircd_file(trircd_file_names[i]), &trircd_files()[i]);
    }
    // An unknown name gives null, which the fuzz targets check before they use the entry.
    EXPECT_EQ(trircd_file("bot.db"), nullptr);
}

// The order matters: channels find the nicknames of nick.db with the groups
// that link resolution gave them, and oper.db finds them too.
TEST(TrircdLoad, LaterFilesSeeResolvedLinks) {
    TrircdData d = minimal();
    d.nicks.push_back(linked_nick("Alt", "Owner"));
    TrircdChannel c;
    c.name = "#c";
    c.founder = "Alt";
    d.channels.push_back(c);
    d.opers = {"Alt"};
    ASSERT_FALSE(load(d).fatal);
    NickGroupInfo* ng = nickgroup_of_nick("Owner");
    ASSERT_TRUE(ng);
    // The channel names Alt, but its founder must be the group Alt shares with Owner, not the
    // provisional one Alt had while nick.db was being read.
    EXPECT_EQ(channel_find("#c")->founder, ng->id);
    EXPECT_EQ(ng->os_priv, OS_PRIV_SERVICES_OPER);
}

}  // namespace
