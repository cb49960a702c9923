#include "converter/readers/read_ahead.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What a run did, one event a line: "read 3", "warm 3/1", "store 3".
struct Trace {
    std::vector<std::string> events;
    std::vector<int> stored;
};

// Reads `count` records, failing on record `fail_at` (none when negative).
void run(int count, int fail_at, Trace& t) {
    int next = 0;
    read_ahead<int>(
        [&] { return next < count; },
        [&] {
            if (next == fail_at) throw std::runtime_error("corrupt record");
            t.events.push_back("read " + std::to_string(next));
            return next++;
        },
        [&](const int& r, int stage) { t.events.push_back("warm " + std::to_string(r) + "/" + std::to_string(stage)); },
        [&](int& r) {
            t.events.push_back("store " + std::to_string(r));
            t.stored.push_back(r);
        });
}

std::vector<int> upto(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

std::ptrdiff_t where(const Trace& t, const std::string& event) {
    for (std::size_t i = 0; i < t.events.size(); ++i) {
        if (t.events[i] == event) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

TEST(ReadAhead, EveryRecordIsStoredOnceInFileOrder) {
    const int ahead = static_cast<int>(READ_AHEAD);
    for (int count : {0, 1, ahead - 1, ahead, ahead + 1, 5 * ahead + 3}) {
        Trace t;
        run(count, -1, t);
        EXPECT_EQ(t.stored, upto(count)) << count << " records";
    }
}

TEST(ReadAhead, RecordsAreWarmedStageByStageBeforeTheyAreStored) {
    const int count = 3 * static_cast<int>(READ_AHEAD);
    Trace t;
    run(count, -1, t);
    for (int r = 0; r < count; ++r) {
        std::string id = std::to_string(r);
        std::ptrdiff_t read = where(t, "read " + id), stored = where(t, "store " + id);
        ASSERT_GE(read, 0);
        ASSERT_GT(stored, read);
        std::ptrdiff_t before = read;
        for (int s = 0; s < READ_AHEAD_STAGES; ++s) {
            std::ptrdiff_t warm = where(t, "warm " + id + "/" + std::to_string(s));
            // Records read in the last stretch of the file are stored before
            // their later stages come; every other record gets them all.
            if (warm < 0 && r + static_cast<int>(READ_AHEAD) >= count) break;
            ASSERT_GT(warm, before) << "record " << r << " stage " << s;
            ASSERT_LT(warm, stored) << "record " << r << " stage " << s;
            before = warm;
        }
    }
    // The point of it: a record is read well before the one READ_AHEAD - 1
    // places before it is stored.
    EXPECT_LT(where(t, "read " + std::to_string(READ_AHEAD - 1)), where(t, "store 0"));
}

TEST(ReadAhead, AFailureComesAfterTheRecordsReadBeforeItAreStored) {
    const int ahead = static_cast<int>(READ_AHEAD);
    for (int fail_at : {0, 1, ahead / 2, ahead, ahead + 1, 4 * ahead + 5}) {
        Trace t;
        EXPECT_THROW(run(10 * ahead, fail_at, t), std::runtime_error) << fail_at;
        EXPECT_EQ(t.stored, upto(fail_at)) << "failing at record " << fail_at;
        if (fail_at > 0) {
            ASSERT_FALSE(t.events.empty());
            EXPECT_EQ(t.events.back(), "store " + std::to_string(fail_at - 1));
        }
    }
}

}  // namespace
