// Detection of the two packages and their load sequences: the version word
// of every file, options, verbose messages, missing files.
#include <gtest/gtest.h>

#include <filesystem>

#include "converter/readers/magick.hpp"
#include "tests/converter/readers/magick_fixtures.hpp"

namespace {

using namespace magick_testing;
using testing_support::TempDir;

// Checks how a data directory is recognised as one of the two packages and how the load sequence
// behaves around the records themselves. Detection tests write a lone message.db and ask both
// detectors. Load tests generate a complete small directory, spoil one thing in it, and compare
// the fatal message or the verbose output with exact text, in which DIR takes the place of the
// temporary path. The array is in the order in which the loader reads the files.
const char* const all_files[] = {"nick.db",  "chan.db",  "memo.db",   "sop.db",
                                 "akill.db", "clone.db", "message.db"};

// Both detectors look at the same directory in each case, so a row also shows that they do not
// claim it together. The first four bytes decide: a longer file with a valid word is still
// detected, while three bytes are too few.
TEST(MagickDetect, MessageVersionTellsThePackagesApart) {
    struct Case {
        std::optional<std::string> message;  // none: no message.db
        const char* magick;
        const char* wrecked;
    };
    // The explicit lengths are needed because the words start with NUL bytes, at which a plain C
    // string would end.
    const std::string v4("\0\0\0\x04", 4), v5("\0\0\0\x05", 4), v6("\0\0\0\x06", 4),
        v7("\0\0\0\x07", 4);
    const Case cases[] = {
        {v5, "Magick 1.4b2", nullptr},
        {v5 + "more", "Magick 1.4b2", nullptr},
        {v6, nullptr, "Wrecked 1.2.0"},
        {v4, nullptr, nullptr},
        {v7, nullptr, nullptr},
        {std::string("\x05\0\0\0", 4), nullptr, nullptr},  // the word is big-endian
        {std::string("\0\0\x05", 3), nullptr, nullptr},
        {std::nullopt, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.message) dir.write("message.db", *c.message);
        const std::string path = dir.path().string();
        std::string what = c.message ? std::to_string(c.message->size()) + " bytes" : "absent";
        if (c.magick) {
            EXPECT_STREQ(magick_detect(path), c.magick) << what;
        } else {
            EXPECT_EQ(magick_detect(path), nullptr) << what;
        }
        if (c.wrecked) {
            EXPECT_STREQ(wrecked_detect(path), c.wrecked) << what;
        } else {
            EXPECT_EQ(wrecked_detect(path), nullptr) << what;
        }
    }
}

// The long path still leads to the directory that holds a valid message.db, so a null result comes
// from the length and not from a missing file.
TEST(MagickDetect, PathThatDoesNotFitCountsAsAbsent) {
    TempDir dir;
    dir.write("message.db", std::string("\0\0\0\x05", 4));
    // A directory name that, with "/message.db", passes 1023 characters:
    // the same directory reached through many "./".
    std::string path = dir.path().string();
    while (path.size() + std::string("/message.db").size() <= 1023) path += "/.";
    // "/message.db" has 11 characters and the loop adds two at a time, so the full name is now
    // 1024 or 1025 characters long.
    EXPECT_EQ(magick_detect(path), nullptr);
    EXPECT_EQ(wrecked_detect(path), nullptr);
    // The short spelling of the same directory is the control: it proves that the file itself is
    // detectable.
    std::string fits = dir.path().string();
    EXPECT_STREQ(magick_detect(fits), "Magick 1.4b2");
}

TEST(MagickLoad, EveryFileMustCarryThePackagesVersion) {
    // The accepted range is one word: the lowest and the highest accepted
    // version are the same, one below and one above are refused.
    struct Case {
        std::uint32_t layout;
        std::uint32_t version;
        bool accepted;
    };
    const Case cases[] = {
        {MAGICK_LAYOUT, 4, false},          {MAGICK_LAYOUT, 5, true},  {MAGICK_LAYOUT, 6, false},
        {WRECKED_LAYOUT, 5, false},         {WRECKED_LAYOUT, 6, true}, {WRECKED_LAYOUT, 7, false},
        {MAGICK_LAYOUT, 0xFFFFFFFF, false},
    };
    for (const char* file : all_files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << file << " layout " << c.layout << " version " << c.version);
            // One file gets the version under test and the others keep the right one, so the
            // loader must get as far as this file and name it.
            MagickData d = minimal(c.layout);
            d.version_of[file] = c.version;
            LoadResult r = load(d);
            if (c.accepted) {
                EXPECT_FALSE(r.fatal) << *r.fatal;
            } else {
                EXPECT_EQ(r.fatal, std::string("Wrong version number on DIR/") + file + "\n");
            }
        }
        // A version word cut to three bytes is a read error, reported differently from a complete
        // word with a wrong value.
        TempDir dir;
        magick_write(dir.path().string(), minimal());
        dir.write(file, std::string("\0\0\0", 3));
        EXPECT_EQ(load_dir(dir.path().string(), MAGICK_LAYOUT).fatal,
                  std::string("Error reading version number on DIR/") + file + "\n");
    }
}

// Takes one file at a time out of a complete directory, so the message must name exactly the file
// that is gone.
TEST(MagickLoad, EveryFileIsRequired) {
    for (const char* file : all_files) {
        TempDir dir;
        magick_write(dir.path().string(), minimal());
        std::filesystem::remove(dir.path() / file);
        EXPECT_EQ(
            load_dir(dir.path().string(), MAGICK_LAYOUT).fatal,
            std::string("Can't open DIR/") + file + " for reading: No such file or directory\n");
    }
}

TEST(MagickLoad, VerboseNamesEachFileInOrder) {
    for (std::uint32_t layout : both_layouts) {
        TempDir dir;
        magick_write(dir.path().string(), minimal(layout));
        LoadResult r = load_dir(dir.path().string(), layout, 1);
        ASSERT_FALSE(r.fatal) << *r.fatal;
        EXPECT_EQ(r.err,
                  "Loading nick.db...\nLoading chan.db...\nLoading memo.db...\nLoading sop.db...\n"
                  "Loading akill.db...\nLoading clone.db...\nLoading message.db...\n");
    }
}

// Loading stops at the first option after the program name, so -y is not reported.
TEST(MagickLoad, RejectsOptions) {
    for (std::uint32_t layout : both_layouts) {
        TempDir dir;
        magick_write(dir.path().string(), minimal(layout));
        LoadResult r = load_dir(dir.path().string(), layout, 0, {"carryover", "-x", "-y"});
        EXPECT_EQ(r.fatal, "Unrecognized option -x\n");
        EXPECT_EQ(r.err, "");  // before any file is read
    }
}

TEST(MagickLoad, OtherPackagesFilesAreRefused) {
    // A Wrecked directory read as Magick ends at its first file, and the
    // reverse.
    for (std::uint32_t layout : both_layouts) {
        TempDir dir;
        magick_write(dir.path().string(), minimal(layout));
        // The two layouts have different record lengths, so the refusal has to come from the
        // version word, before a record is taken apart wrongly.
        std::uint32_t other = layout == MAGICK_LAYOUT ? WRECKED_LAYOUT : MAGICK_LAYOUT;
        EXPECT_EQ(load_dir(dir.path().string(), other).fatal,
                  "Wrong version number on DIR/nick.db\n");
    }
}

}  // namespace
