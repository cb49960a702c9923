// The file tests of detection at the edge of the path buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "converter/readers/detect_files.hpp"
#include "converter/readers/epona.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A directory under base whose absolute path has exactly `length`
// characters, made of nested components.
std::string dir_of_length(const fs::path& base, std::size_t length) {
    std::string path = base.string();
    EXPECT_LT(path.size() + 2, length);
    while (path.size() < length) {
        std::size_t left = length - path.size() - 1;  // after the next "/"
        // Leave room for one more component of at least one character.
        std::size_t n = left > 200 ? 100 : left;
        path += "/" + std::string(n, 'd');
        fs::create_directory(path);
    }
    EXPECT_EQ(path.size(), length);
    return path;
}

void touch(const std::string& path, const std::string& bytes = "") {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DetectFiles, PathsThatDoNotFitCountAsAbsent) {
    struct Case {
        std::size_t dir_length;
        const char* file;
        bool create;
        bool expected;
    };
    const Case cases[] = {
        {1016, "bot.db", true, true},    // 1023 characters: fits
        {1017, "bot.db", true, false},   // 1024: would be cut to "bot.d"
        {1022, "x", false, false},       // cut to "dir/": the directory itself
        {1023, "x", false, false},       // cut to the directory's own name
        {1016, "bot.db", false, false},  // fits, but there is no such file
    };
    for (const Case& c : cases) {
        TempDir base;
        std::string dir = dir_of_length(base.path(), c.dir_length);
        if (c.create) touch(dir + "/" + c.file);
        EXPECT_EQ(source_file_readable(dir, c.file), c.expected) << c.dir_length << " " << c.file;
        EXPECT_EQ(source_path_fits(dir, c.file), c.dir_length + 1 + std::string(c.file).size() <= 1023);
    }
}

TEST(DetectFiles, EponaIsNotFoundThroughACutPath) {
    const std::string v16("\0\0\0\x10", 4);
    for (std::size_t length : {1015u, 1016u}) {  // "/chan.db" fits, then not
        TempDir base;
        std::string dir = dir_of_length(base.path(), length);
        touch(dir + "/bot.db");
        touch(dir + "/chan.db", v16);
        const char* found = epona_detect(dir);
        if (length == 1015) {
            ASSERT_TRUE(found);
            EXPECT_STREQ(found, "Epona/Anope 1.4.1+");
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

}  // namespace
