/*
 * Feeds reads, cut at chosen places, to extract_line() and checks which lines reach the
 * connection's read callback and how many characters wait for the next read. A table covers line
 * ends, splits and the length limit; two further tests cover a callback that closes its connection
 * and a connection without a callback. The callbacks append to the global vector delivered, so
 * tests that use it clear it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/core/connection.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;

namespace {

std::vector<std::string> delivered;

void collect(connection& conn) { delivered.emplace_back(current_line(conn)); }

/// Closes its connection when it sees "quit".
void collect_and_close_on_quit(connection& conn) {
    // Noted before closing, so "quit" itself counts as delivered.
    delivered.emplace_back(current_line(conn));
    if (current_line(conn) == "quit") close_connection(conn);
}

struct AssemblyCase {
    const char* name;
    std::vector<std::string> reads;  // one entry per read
    std::vector<std::string> lines;  // expected deliveries, in order
    int fill_after;                  // characters kept for the next read
};

class LineAssembly : public MonitorTest, public ::testing::WithParamInterface<AssemblyCase> {};

// GoogleTest calls this to show a parameter in its messages; the case name replaces a dump of the
// structure.
void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(LineAssembly, DeliversCompletedLines) {
    const auto& param = GetParam();
    delivered.clear();
    connection* conn = make_connection();
    ASSERT_NE(conn, nullptr);
    conn->kind = KIND_SERVER;
    conn->read = collect;
    // One connection takes all reads in turn, so a rest left by one is completed by the next.
    for (const auto& bytes : param.reads) extract_line(*conn, bytes);
    EXPECT_EQ(delivered, param.lines);
    EXPECT_EQ(conn->fill, param.fill_after);
}

// 1022 characters are delivered and 1023 are dropped together with the rest of that read, so
// "next" is lost as well. The limit counts across reads: 1000 and 30 characters pass it in the
// second read, which loses "lost", and the third read starts afresh with "kept".
INSTANTIATE_TEST_SUITE_P(
    Connections, LineAssembly,
    ::testing::Values(
        AssemblyCase{"CrLfRunsEndOneLine", {"abc\r\n\r\ndef\n"}, {"abc", "def"}, 0},
        AssemblyCase{"SplitOverThreeReads", {"PING :ser", "ver.ex", "ample\r\n"}, {"PING :server.example"}, 0},
        AssemblyCase{"RestWaitsForItsLineEnd", {"one\ntw"}, {"one"}, 2},
        AssemblyCase{"BareCrEndsALine", {"a\rb\r"}, {"a", "b"}, 0},
        AssemblyCase{"LongestKeptLine", {std::string(1022, 'x') + "\n"}, {std::string(1022, 'x')}, 0},
        AssemblyCase{"LineReachingTheLimitIsDropped", {std::string(1023, 'x') + "\nnext\n"}, {}, 0},
        AssemblyCase{"TwoThousandCharactersThenANormalLine",
                     {std::string(1000, 'y'), std::string(1000, 'y'), "\nok\n"},
                     {"ok"},
                     0},
        AssemblyCase{"LimitAcrossReadsDropsTheRestOfThatRead",
                     {std::string(1000, 'z'), std::string(30, 'z') + "\nlost\n", "kept\n"},
                     {"kept"},
                     0},
        AssemblyCase{"EmptyLinesAreSkipped", {"\r\n\n\nx\n"}, {"x"}, 0},
        AssemblyCase{"CrAndLfInTwoReadsGiveOneLine", {"abc\r", "\ndef\r\n"}, {"abc", "def"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, ClosingInsideTheLineCallbackDropsTheRestOfTheRead) {
    delivered.clear();
    connection* conn = make_connection();
    conn->kind = KIND_CHAT;
    conn->read = collect_and_close_on_quit;
    extract_line(*conn, "first\nquit\nnever\n");
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "quit"}));
    // The pointer may still be read after closing, because the slot is marked free and not
    // destroyed.
    EXPECT_EQ(conn->kind, KIND_FREE);
    EXPECT_EQ(state().connections.count, 0);
}

TEST_F(MonitorTest, NoLineCallbackLosesTheBytes) {
    connection* conn = make_connection();
    conn->kind = KIND_CHAT;
    extract_line(*conn, "lost\npartial");
    // The unfinished "partial" is not kept either, so a callback installed later would not see it.
    EXPECT_EQ(conn->fill, 0);
}
