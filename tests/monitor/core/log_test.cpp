/*
 * Sets the clock to fixed local times, writes log entries and compares whole files, so stamps,
 * line breaks and file names must fit to the character. The paths lie below the fixture's own
 * directory. One table test needs no fixture, as formatting an uptime depends only on its
 * argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "monitor/core/log.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::local_time;
using monitor_test::MonitorTest;

TEST(FormatUptime, Table) {
    struct Case {
        long seconds;
        const char* expected;
    };
    // Units that are zero are left out, and each one printed keeps its trailing space, so 0 gives
    // an empty string. A year is 365 days, and what remains is split into weeks before days.
    const Case cases[] = {
        {0, ""},
        {1, "1s "},
        {60, "1m "},
        {3600, "1h "},
        {86400, "1d "},
        {86400 + 3600 + 60 + 1, "1d 1h 1m 1s "},
        {604800, "1w "},
        {31536000, "1y "},
        {31536000 + 2 * 604800 + 3 * 86400 + 4 * 3600 + 5 * 60 + 6, "1y 2w 3d 4h 5m 6s "},
        {3601, "1h 1s "},
        {59, "59s "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_uptime(c.seconds), c.expected) << c.seconds;
}

TEST_F(MonitorTest, MainLogNameFollowsTheLocalDateAcrossMidnight) {
    set_time(local_time(2024, 12, 31, 23, 59));
    log_message(LOG_MAIN, "before midnight {}", 1);
    // The file name is worked out at each call, so two minutes across midnight lead to two files
    // without any step to rotate them.
    set_time(local_time(2025, 1, 1, 0, 1));
    log_message(LOG_MAIN, "after midnight");
    EXPECT_EQ(file("logs/noctua.log_12_31_2024"), "12/31/2024 23:59\nbefore midnight 1\n");
    EXPECT_EQ(file("logs/noctua.log_01_01_2025"), "01/01/2025 00:01\nafter midnight\n");
    EXPECT_FALSE(exists("logs/last_log_name"));
}

TEST_F(MonitorTest, LevelsGoToTheirFiles) {
    set_time(local_time(2024, 3, 5, 7, 8));
    log_message(LOG_WARNING, "warn");
    log_message(LOG_ERROR, "err {}", "x");
    log_message(LOG_ERROR, "again");
    // Levels 3 and -1 belong to no file, and their text must not land in a neighbouring one.
    log_message(3, "nowhere");
    log_message(-1, "nowhere");
    EXPECT_EQ(file("logs/warnings.log"), "03/05/2024 07:08\nwarn\n");
    EXPECT_EQ(file("logs/error.log"), "03/05/2024 07:08\nerr x\n03/05/2024 07:08\nagain\n");
    // The dated file is for LOG_MAIN alone.
    EXPECT_FALSE(exists("logs/noctua.log_03_05_2024"));
}

TEST_F(MonitorTest, LastLogNameIsWrittenWhenAsked) {
    state().config.last_log_flag = "yes";
    set_time(local_time(2024, 6, 1, 10, 0));
    log_message(LOG_MAIN, "x");
    // The file holds the path with its directory and no line end.
    EXPECT_EQ(file("logs/last_log_name"), "logs/noctua.log_06_01_2024");
}

TEST_F(MonitorTest, MissingLogDirectoryLosesTheEntryQuietly) {
    // The directory goes after the fixture has made it, and neither log function may create it
    // again or throw.
    std::filesystem::remove_all(dir_.path() / "logs");
    log_message(LOG_ERROR, "lost");
    log_kill("KILL", "joe", 0, "boss", "bye");
    EXPECT_FALSE(exists("logs"));
}

TEST_F(MonitorTest, KillLogLeavesTheDurationOutUnlessHybrid) {
    set_time(local_time(2024, 2, 29, 13, 0));
    log_kill("KLINE", "*@bad.example", 30, "boss", "clones");
    // From here a duration is written after the command. The KILL below has duration 0 and shows
    // none even so.
    state().server.hybrid = true;
    log_kill("KLINE", "*@bad.example", 30, "boss", "clones");
    log_kill("KILL", "joe", 0, "boss", "bye");
    EXPECT_EQ(file("logs/kills_klines.log"),
              "20240229 KLINE *@bad.example by boss for clones\n"
              "20240229 KLINE 30 *@bad.example by boss for clones\n"
              "20240229 KILL joe by boss for bye\n");
}

TEST_F(MonitorTest, StampsUseTheCurrentTime) {
    set_time(local_time(2024, 7, 4, 9, 5, 7));
    EXPECT_EQ(date_stamp(), "20240704");
    // 0 stands for the current time; another value is formatted as given.
    EXPECT_EQ(time_stamp(0), "09:05:07");
    EXPECT_EQ(time_stamp(local_time(2024, 7, 4, 23, 0, 1)), "23:00:01");
}

TEST_F(MonitorTest, DebugToggleWritesItsMarkersAndTheLinesBetween) {
    toggle_debug();
    EXPECT_TRUE(state().debug);
    debug_trace("traced {}\n", 1);
    toggle_debug();
    EXPECT_FALSE(state().debug);
    debug_trace("not traced\n");
    // Both markers belong to the trace, so the closing one is written before tracing stops.
    EXPECT_EQ(file("logs/noctua.log"), "Debug turned on.\ntraced 1\nDebug turned off.\n");
}
