// Detection of the three packages, and their entries of the source-type
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "converter/readers/sirv.hpp"
#include "converter/source_type.hpp"
#include "tests/converter/readers/sirv_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using sirv_testing::with_version;
using testing_support::TempDir;

// Contents of one scratch directory. The two optionals hold std::string because version words
// contain zero bytes, at which a C string would end. For the pointers, "" and null differ: ""
// still creates an empty file, null creates none.
struct Files {
    const char* admin = nullptr;     // contents, or none for no file
    const char* jupenick = nullptr;
    std::optional<std::string> chan;
    std::optional<std::string> trigger;
};

void write_files(const TempDir& dir, const Files& f) {
    if (f.admin) dir.write("admin.db", f.admin);
    if (f.jupenick) dir.write("jupenick.db", f.jupenick);
    if (f.chan) dir.write("chan.db", *f.chan);
    if (f.trigger) dir.write("trigger.db", *f.trigger);
}

// Each case asks all three detectors about the same fresh directory, so it also states which of
// them must stay silent. Two may answer at once: jupenick.db beside an Auspice 2.5 set satisfies
// both Bolivia and Auspice.
TEST(SirvDetect, VersionTexts) {
    struct Case {
        const char* what;
        Files files;
        // Expected text from each detector; null means it must not recognise the directory.
        const char* sirv;
        const char* auspice;
        const char* bolivia;
    };
    // With admin.db present, chan.db's version decides: 7 or 8 gives Auspice, 6 gives SirvNET
    // 2.9.0, 9 nothing. The short files hold three bytes, one fewer than a version word, and need
    // std::string's length argument to keep their zeros.
    const Case cases[] = {
        {"Auspice 2.5", {"", nullptr, with_version(7), with_version(8)}, nullptr, "Auspice 2.5.x", nullptr},
        {"Auspice 2.6", {"", nullptr, with_version(8, "more"), std::nullopt}, nullptr, "Auspice 2.6/2.7", nullptr},
        {"admin.db, chan.db 6", {"", nullptr, with_version(6), with_version(8)}, "SirvNET 2.9.0", nullptr, nullptr},
        {"admin.db, chan.db 9", {"", nullptr, with_version(9), std::nullopt}, nullptr, nullptr, nullptr},
        {"admin.db, short chan.db", {"", nullptr, std::string(3, '\0'), with_version(5)}, "SirvNET 1.x", nullptr,
         nullptr},
        {"admin.db without chan.db", {"", nullptr, std::nullopt, with_version(6)}, "SirvNET 2.0.0-2.2.0", nullptr,
         nullptr},
        {"Bolivia", {nullptr, "", with_version(5), with_version(5)}, nullptr, nullptr, "Bolivia"},
        {"Bolivia and Auspice", {"", "", with_version(7), with_version(5)}, nullptr, "Auspice 2.5.x", "Bolivia"},
        {"SirvNET 2.2.1", {nullptr, nullptr, with_version(7), with_version(7)}, "SirvNET 2.2.1-2.8.0", nullptr,
         nullptr},
        {"trigger.db 4", {nullptr, nullptr, std::nullopt, with_version(4)}, nullptr, nullptr, nullptr},
        {"trigger.db 9", {nullptr, nullptr, std::nullopt, with_version(9)}, nullptr, nullptr, nullptr},
        {"short trigger.db", {nullptr, nullptr, std::nullopt, std::string("\0\0\0", 3)}, nullptr, nullptr, nullptr},
        {"nothing", {}, nullptr, nullptr, nullptr},
    };
    // Null is handled before any std::string is built, since building one from a null pointer is
    // undefined.
    auto same = [](const char* found, const char* expected) {
        return expected ? found && std::string(found) == expected : found == nullptr;
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_files(dir, c.files);
        std::string d = dir.path().string();
        EXPECT_TRUE(same(sirv_detect(d), c.sirv)) << c.what << ": " << (sirv_detect(d) ? sirv_detect(d) : "none");
        EXPECT_TRUE(same(auspice_detect(d), c.auspice)) << c.what;
        EXPECT_TRUE(same(bolivia_detect(d), c.bolivia)) << c.what;
    }
}

// A directory under base whose absolute path has exactly `length`
// characters.
std::string dir_of_length(const fs::path& base, std::size_t length) {
    // Each step adds a slash and a name, so room excludes the slash. Taking 150 when more than 200
    // remain leaves at least 50 for the next name, so the last one is never empty. From 20 to 1011
    // the sizes run 171, 322, 473, 624, 775, 926, 1011. A base already longer than the target is
    // returned unchanged.
    std::string path = base.string();
    while (path.size() < length) {
        std::size_t room = length - path.size() - 1;
        path += "/" + std::string(room > 200 ? 150 : room, 'p');
        fs::create_directory(path);
    }
    return path;
}

TEST(SirvDetect, PathsCutToFitAreAbsent) {
    // "dir/jupenick.db" cut to 1023 characters can be "dir/" or the
    // directory itself, which is readable: neither may count as the file.
    for (std::size_t length : {1011u, 1012u, 1022u, 1023u}) {
        TempDir base;
        std::string dir = dir_of_length(base.path(), length);
        ASSERT_EQ(dir.size(), length);
        // The name has 11 characters: 1011 + 1 + 11 is exactly 1023 and fits, while 1012 is one
        // too many. At 1022 the cut leaves "dir/", at 1023 the bare directory.
        bool fits = length + 1 + std::string("jupenick.db").size() <= 1023;
        if (fits) std::ofstream(dir + "/jupenick.db") << "";
        EXPECT_EQ(bolivia_detect(dir) != nullptr, fits) << length;
    }
    // At 1012 all three names fit; at 1013 trigger.db is one character too long; at 1016 and 1022
    // none fits.
    for (std::size_t length : {1012u, 1013u, 1016u, 1022u}) {
        TempDir base;
        std::string dir = dir_of_length(base.path(), length);
        bool admin_fits = length + 1 + 8 <= 1023;  // "admin.db", "chan.db": 8 and 7
        bool trigger_fits = length + 1 + 10 <= 1023;
        if (admin_fits) {
            std::ofstream(dir + "/admin.db") << "";
            std::ofstream(dir + "/chan.db", std::ios::binary) << with_version(7);
        }
        if (trigger_fits) std::ofstream(dir + "/trigger.db", std::ios::binary) << with_version(8);
        EXPECT_EQ(auspice_detect(dir) != nullptr, admin_fits) << length;
        // trigger.db has the longest name, so it cannot fit where admin.db does not: the expected
        // value is false at all four lengths.
        EXPECT_EQ(sirv_detect(dir) != nullptr, trigger_fits && !admin_fits) << length;
    }
}

TEST(SirvDetect, TableEntriesInTheirPlace) {
    std::vector<std::string> names;
    // Kept in table order, so that a position found in names is also the index into
    // source_types().
    for (const SourceType& t : source_types()) names.push_back(t.name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    const SourceType ours[] = {
        {"sirv", sirv_detect, sirv_load},
        {"auspice", auspice_detect, auspice_load},
        {"bolivia", bolivia_detect, bolivia_load},
    };
    for (const SourceType& entry : ours) {
        auto it = std::find(names.begin(), names.end(), entry.name);
        // Must stop the test here: the end iterator would index one past the table.
        ASSERT_NE(it, names.end()) << entry.name;
        const SourceType& t = source_types()[static_cast<std::size_t>(it - names.begin())];
        EXPECT_EQ(t.detect, entry.detect) << entry.name;
        EXPECT_EQ(t.load, entry.load) << entry.name;
    }
}

}  // namespace
