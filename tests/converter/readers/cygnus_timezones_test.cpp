// The time-zone table: built in, dropped, or read from a time-zone file.
#include <gtest/gtest.h>

#include <string>

#include "tests/converter/readers/cygnus_test_support.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace cygnus_test;
using testing_support::TempDir;

// Checks how the time-zone table is filled from a file, emptied or left built in, and how
// command-line options choose between these. File offsets are in seconds and table values in
// minutes, so 3600 is expected back as 60. The tests look values up through zone(), which turns an
// out-of-range index into -9999; that keeps it apart from TIMEZONE_DEFAULT, the answer for an
// index that is in range but has no offset.
std::int16_t zone(const TimeZoneTable& t, long index) {
    bool in_range = true;
    std::int16_t v = timezone_lookup(t, index, in_range);
    return in_range ? v : static_cast<std::int16_t>(-9999);
}

TEST(CygnusTimezones, FileEntriesAndWarnings) {
    TempDir dir;
    const std::string text =
        "5 EST x 3600\n"     // 1: 60 minutes
        "6\tCET\tx\t3630\n"  // 2: truncates to 60, tabs separate here
        "7 X x -3630\n"      // 3: -60
        "0 X x 60\n"         // 4: index too small
        "9 X x 60\n"         // 5: 1 minute
        "10x X x 60\n"       // 6: counts 10 in the first pass, but is no index
        "8 X x 50000\n"      // 7: offset too large
        "8 X x -43201\n"     // 8: offset too small
        "8 X x 46800\n"      // 9: upper bound
        "3 X\n"              // 10: no offset field
        "\n";                // 11: nothing at all
    auto path = dir.write("zones", text).string();
    // Starting from the built-in table makes any entry that survives the load visible in the
    // checks below.
    TimeZoneTable t = builtin_timezones();
    Outcome out = capture([&] { timezone_file_load(path, t); });
    const std::string f = "time zone file `" + path + "' line ";
    EXPECT_EQ(out.err, "Using time zone file `" + path + "'.\n" +
                           "Warning: invalid time zone index in " + f + "4\n" +
                           "Warning: invalid format in " + f + "6\n" +
                           "Warning: time zone offset out of range in " + f + "7\n" +
                           "Warning: time zone offset out of range in " + f + "8\n" +
                           "Warning: invalid format in " + f + "10\n" +
                           "Warning: invalid format in " + f + "11\n");
    // The highest index seen sets the count, and "10x" supplies it even though that line is then
    // rejected as an entry.
    EXPECT_EQ(t.count, 10);
    EXPECT_EQ(zone(t, 5), 60);
    EXPECT_EQ(zone(t, 6), 60);
    EXPECT_EQ(zone(t, 7), -60);
    // Both earlier lines for index 8 were out of range and stored nothing; 46800 / 60 = 780 is the
    // largest offset accepted.
    EXPECT_EQ(zone(t, 8), 780);
    EXPECT_EQ(zone(t, 9), 1);
    // Indices the file leaves undefined mean "not set", not a built-in offset.
    EXPECT_EQ(zone(t, 1), TIMEZONE_DEFAULT);
    // Index 3 is within the count of 10, but its line had no offset, so it stays unset. Index 11
    // is past the count.
    EXPECT_EQ(zone(t, 3), TIMEZONE_DEFAULT);
    EXPECT_EQ(zone(t, 11), -9999);
}

TEST(CygnusTimezones, EmptyOrMissingFile) {
    TempDir dir;
    // No line here starts with a positive index, so the file counts as empty despite its text, and
    // the single warning replaces the ones for each line.
    auto empty = dir.write("empty", "EST 5 x 3600\n\n-4 x x 60\n").string();
    TimeZoneTable t = builtin_timezones();
    Outcome out = capture([&] { timezone_file_load(empty, t); });
    EXPECT_EQ(out.err, "Using time zone file `" + empty + "'.\nWarning: time zone file `" + empty +
                           "' is empty\n");
    EXPECT_EQ(t.count, 0);
    // With a count of 0, a lookup still reports the index as in range and gives the default, not
    // -9999.
    EXPECT_EQ(zone(t, 5), TIMEZONE_DEFAULT);

    // An unopenable file keeps whatever table was there.
    t = builtin_timezones();
    auto missing = (dir.path() / "none").string();
    out = capture([&] { timezone_file_load(missing, t); });
    EXPECT_EQ(out.err, "Cannot open time zone file `" + missing + "': No such file or directory\n");
    EXPECT_EQ(t.count, 74);
    EXPECT_EQ(zone(t, 74), 780);
}

TEST(CygnusTimezones, OptionsApplyInOrder) {
    TempDir dir;
    auto path = dir.write("zones", "2 X x 7200\n").string();
    struct Order {
        ReaderOptions options;
        long count;
        std::int16_t zone2;
        bool reset;
    };
    // The later option wins: -no-timezones empties a table just loaded, and a -tzfile after it
    // fills the table again. The file's only entry is 7200 seconds at index 2, hence a count of 2
    // and 120 minutes.
    const Order orders[] = {
        {{"carryover"}, 74, -660, false},
        {{"carryover", "-tzfile=" + path}, 2, 120, false},
        {{"carryover", "-tzfile=" + path, "-no-timezones"}, 0, TIMEZONE_DEFAULT, false},
        {{"carryover", "-no-timezones", "-tzfile=" + path, "-reset-memo-limits"}, 2, 120, true},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(o.options.size());
        CygnusSettings s;
        // Parsing loads the file and prints a message, which capture keeps out of the test's own
        // output.
        capture([&] { s = cygnus_parse_options(o.options); });
        EXPECT_EQ(s.timezones.count, o.count);
        EXPECT_EQ(zone(s.timezones, 2), o.zone2);
        EXPECT_EQ(s.reset_memo_limits, o.reset);
    }
    // Near misses of real options: a missing value, an unwanted value, a shortened name and a
    // joined suffix. Each must be refused, not matched by its beginning.
    for (const char* bad : {"-tzfile", "-no-timezones=1", "-reset-memo-limit", "-v2"}) {
        SCOPED_TRACE(bad);
        try {
            cygnus_parse_options({"carryover", bad});
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unrecognized option ") + bad + "\n");
        }
    }
}

}  // namespace
