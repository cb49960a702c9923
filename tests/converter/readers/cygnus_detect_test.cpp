// Recognising a Cygnus data directory by the first line of rootserv.db.
#include <gtest/gtest.h>

#include <string>

#include "tests/converter/readers/cygnus_test_support.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace cygnus_test;
using testing_support::TempDir;

TEST(CygnusDetect, FirstLineOfRootserv) {
    struct Line {
        const char* text;  // nullptr: no rootserv.db at all
        bool recognised;
    };
    // Extra blanks, trailing text and a leading zero are accepted, but the tag must be exactly RV
    // in capitals and on the very first line: an empty line before it is enough to be turned down.
    const Line lines[] = {
        {"RV 3\n", true},
        {"RV  3 extra\r\n", true},
        {"RV 3x\n", true},  // the version is read as atoi reads it
        {"RV 03\n", true},
        {"RV 2\n", false},
        {"RV\n", false},
        {"RV", false},
        {"", false},
        {"   \n", false},
        {"RVX 3\n", false},
        {"rv 3\n", false},
        {"NV 3\n", false},
        {"\nRV 3\n", false},
        {nullptr, false},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text ? l.text : "(no file)");
        TempDir dir;
        if (l.text) dir.write("rootserv.db", l.text);
        fresh_store();
        // A value that neither outcome allows, so a call that never assigned the result would fail
        // in both branches below.
        const char* found = "unset";
        Outcome out = capture([&] { found = cygnus_detect(dir.path().string()); });
        EXPECT_EQ(out.err, "");
        if (l.recognised) {
            ASSERT_TRUE(found);
            EXPECT_STREQ(found, "Cygnus 0.2.0");
        } else {
            EXPECT_EQ(found, nullptr);
        }
        // Looking at a directory must load nothing, whether it is recognised or not.
        EXPECT_TRUE(store().nicks.empty());
        EXPECT_TRUE(store().masks[MD_AKILL].empty());
    }
}

}  // namespace
