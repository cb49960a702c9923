// cforbid.db: autokick times for the channels of chan.db, the count check,
// unknown channels, the end mark and the flat sequence.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/store.hpp"
#include "tests/converter/readers/trircd_fixtures.hpp"

namespace {

using namespace trircd_testing;

// Checks how the autokick times of cforbid.db reach channels already read from chan.db. Most tests
// build one channel with its cforbid.db records, run the whole load sequence, and then look at the
// fatal message, the captured warnings and the channel left in the global store. A load empties
// that store first, so a pointer from channel_find must be fetched again after the next load. The
// clock is pinned through CARRYOVER_NOW, which lets a slot that got no stored time be recognised
// by NOW.
constexpr Time NOW = 1200000000;

// A channel with three autokicks (the middle one empty) and its cforbid.db
// record.
TrircdData with_times(const TrircdCforbid& cf) {
    TrircdData d = minimal();
    TrircdChannel c;
    c.name = "#chan";
    c.founder = "Owner";
    c.akicks = {{1, 0, "*!*@a", "a", "Owner"}, {0, 0, std::nullopt, std::nullopt, ""}, {1, 1, "troll", "t", "Owner"}};
    d.channels.push_back(c);
    d.cforbids.push_back(cf);
    return d;
}

// The name is in upper case while chan.db has #chan, so the times arrive only if the channel
// lookup ignores case.
TrircdCforbid record(std::vector<TrircdAkickTime> times) {
    TrircdCforbid cf;
    cf.channel = "#CHAN";
    cf.times = std::move(times);
    return cf;
}

class TrircdCforbidFile : public testing::Test {
protected:
    // This text and NOW must stay the same number, because slots without a stored time are
    // compared with NOW.
    void SetUp() override { setenv("CARRYOVER_NOW", "1200000000", 1); }
    void TearDown() override { unsetenv("CARRYOVER_NOW"); }
};

TEST_F(TrircdCforbidFile, TimesReplaceTheConversionTime) {
    TrircdCforbid cf = record({{1, 100, 200, 9}, {1, 300, 400, 9}, {0, 0, 0, 0}});
    cf.extra = TrircdExtra{"Owner", "note"};
    // The tail holds three pairs, the middle one zero. A zero pair must not be taken for the end
    // of the record.
    cf.tail = {{1, 5}, {0, 0}, {3, 6}};
    LoadResult r = load(with_times(cf));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "");
    ChannelInfo* ci = channel_find("#chan");
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->akick[0].set, 100);
    EXPECT_EQ(ci->akick[0].lastused, 200);
    EXPECT_EQ(ci->akick[1].set, 300);  // an empty slot takes the times too
    EXPECT_EQ(ci->akick[1].lastused, 400);
    EXPECT_FALSE(ci->akick[1].mask);
    EXPECT_EQ(ci->akick[2].mask, "troll!*@*");
    EXPECT_EQ(ci->akick[2].set, NOW);  // its entry is not in use
    EXPECT_EQ(ci->akick[2].lastused, 0);
}

TEST_F(TrircdCforbidFile, CountMismatch) {
    // Three unused entries cover the three slots of chan.db, so the fourth and fifth, with times 7
    // and 9, have no slot to go to.
    TrircdCforbid longer = record({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 7, 8, 0}, {1, 9, 10, 0}});
    LoadResult r = load(with_times(longer));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: autokick count mismatch (chan.db: 3, cforbid.db: 5); databases may be corrupt\n");
    ChannelInfo* ci = channel_find("#chan");
    for (const AutoKick& ak : ci->akick) EXPECT_NE(ak.set, 7);  // the extra entries are dropped

    TrircdCforbid shorter = record({{1, 11, 12, 0}});
    r = load(with_times(shorter));
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: autokick count mismatch (chan.db: 3, cforbid.db: 1); databases may be corrupt\n");
    ci = channel_find("#chan");
    EXPECT_EQ(ci->akick[0].set, 11);
    // The single stored entry belongs to slot 0, so slot 2 keeps the conversion time.
    EXPECT_EQ(ci->akick[2].set, NOW);
}

TEST_F(TrircdCforbidFile, UnknownChannelIsReadToItsEnd) {
    TrircdData d = with_times(record({{1, 1, 2, 3}}));
    d.cforbids[0].channel = "#gone";
    d.cforbids[0].extra = TrircdExtra{"x", "y"};
    d.cforbids[0].tail = {{1, 4}};
    d.cforbids.push_back(record({{1, 50, 60, 0}}));
    d.cforbids.back().count = 3;
    d.cforbids.back().times.push_back({0, 0, 0, 0});
    d.cforbids.back().times.push_back({0, 0, 0, 0});
    LoadResult r = load(d);
    ASSERT_FALSE(r.fatal) << *r.fatal;
    EXPECT_EQ(r.err, "Warning: cforbid data for nonexistent channel #gone, ignoring\n");
    // The 50 arrives only if the extra data and the tail of the #gone record were read too;
    // stopping early would leave their bytes to be taken for the next record.
    EXPECT_EQ(channel_find("#chan")->akick[0].set, 50);
}

TEST_F(TrircdCforbidFile, EndMarkAndFlatSequence) {
    TrircdData d = with_times(record({{1, 100, 200, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    std::string whole = file_of(d, "cforbid.db");
    std::string bad_mark = whole;
    // The last byte of the file is the end mark of its only record.
    bad_mark.back() = 1;
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> fatal;
        std::string err;
        bool applied;
    };
    // Running out of bytes where another record could start is a normal end, but inside a record
    // it is a read error. A wrong byte at a record's start only gives a warning, and the records
    // before it stay applied.
    const Case cases[] = {
        {"complete", whole, std::nullopt, "", true},
        {"no records", version_word(25), std::nullopt, "", false},
        {"end mark not 0", bad_mark, "DIR/cforbid.db is corrupt, aborting.\n", "", false},
        {"end mark missing", whole.substr(0, whole.size() - 1), "Read error on DIR/cforbid.db\n", "", false},
        {"a zero introducing byte", whole + std::string(1, '\0'), std::nullopt,
         "Warning: DIR/cforbid.db may be corrupt.\n", true},
        {"a bad introducing byte", version_word(25) + "\xff", std::nullopt,
         "Warning: DIR/cforbid.db may be corrupt.\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadResult r = load_with(d, "cforbid.db", c.content);
        EXPECT_EQ(r.fatal, c.fatal);
        if (c.fatal) continue;
        EXPECT_EQ(r.err, c.err);
        // Without an applied record the slot holds NOW instead of 100, so both sides are false.
        EXPECT_EQ(channel_find("#chan")->akick[0].set == 100, c.applied);
    }
}

TEST_F(TrircdCforbidFile, OnlyVersion25IsAccepted) {
    for (std::uint32_t v : {24u, 26u}) {
        TrircdData d = minimal();
        d.cforbid_version = v;
        EXPECT_EQ(load(d).fatal, "Wrong version number on DIR/cforbid.db\n") << v;
    }
}

}  // namespace
