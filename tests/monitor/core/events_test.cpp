/*
 * Drives the table of timed events with a clock that is set by hand. A test adds events, moves the
 * time with advance() and calls run_events(), and the callbacks note their argument in the global
 * vector runs. An event is identified by function and argument together, not by its name. SetUp()
 * resets the table and the vector, because the vector outlives a single test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/core/events.hpp"
#include "monitor/core/output.hpp"
#include "tests/monitor/monitor_fixture.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

namespace {

std::vector<std::uintptr_t> runs;

void record_run(std::uintptr_t arg) { runs.push_back(arg); }
// The offset of 1000 tells its runs from those of record_run with the same argument.
void other_function(std::uintptr_t arg) { runs.push_back(1000 + arg); }
// Deletes its own entry while run_events() is still in the middle of calling it.
void removes_itself(std::uintptr_t arg) {
    runs.push_back(arg);
    del_event(removes_itself, arg);
}

class Events : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        init_events();
        runs.clear();
    }
    // Moves the clock only; an event that falls due waits for the next run_events().
    void advance(int seconds) { set_time(state().now + seconds); }
};

}  // namespace

TEST_F(Events, FirstRunIsOneIntervalLaterThenEveryInterval) {
    add_event("tick", record_run, 7, 60);
    run_events();
    EXPECT_TRUE(runs.empty()) << "ran at once";
    advance(59);
    run_events();
    EXPECT_TRUE(runs.empty());
    advance(1);
    run_events();
    EXPECT_EQ(runs, std::vector<std::uintptr_t>{7});
    // The event ran at second 60, so at 90 it is not due and at 120 it is.
    advance(30);
    run_events();
    EXPECT_EQ(runs.size(), 1u);
    advance(30);
    run_events();
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_STREQ(state().events.last_run, "tick");
}

TEST_F(Events, PairIdentifiesTheEvent) {
    add_event("a", record_run, 1, 10);
    add_event("b", record_run, 2, 10);
    add_event("c", other_function, 1, 10);
    // The result is the slot index, filled from 0 upwards, or -1 when no slot holds the pair.
    EXPECT_EQ(find_event(record_run, 1), 0);
    EXPECT_EQ(find_event(record_run, 2), 1);
    EXPECT_EQ(find_event(other_function, 1), 2);
    EXPECT_EQ(find_event(other_function, 2), -1);

    del_event(other_function, 2);  // absent: nothing changes
    EXPECT_EQ(find_event(other_function, 1), 2);
    del_event(record_run, 1);
    EXPECT_EQ(find_event(record_run, 1), -1);
    EXPECT_EQ(find_event(record_run, 2), 1);
    // The freed first slot is reused.
    add_event("d", other_function, 5, 10);
    EXPECT_EQ(find_event(other_function, 5), 0);
}

TEST_F(Events, NullFunctionAddsNothing) {
    add_event("none", nullptr, 0, 10);
    // Looks at each slot, so an entry placed anywhere would be noticed.
    for (const auto& slot : state().events.slots) EXPECT_EQ(slot.active, EVENT_NO);
}

TEST_F(Events, FullTableReportsToAdminsAndStaysUnchanged) {
    PeerConnection admin(KIND_CHAT, FLAG_OPER | FLAG_ADMIN);
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    for (int i = 0; i < EVENT_SLOTS; ++i) add_event("filler", record_run, static_cast<std::uintptr_t>(i), 10);
    // A copy, taken while the table is full, to compare with after the two refused additions.
    const auto before = state().events.slots;
    add_event("extra", record_run, 99, 10);
    // Without a name the message shows an address instead, hence the search for "0x" below.
    add_event(nullptr, other_function, 99, 10);
    EXPECT_EQ(find_event(record_run, 99), -1);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(state().events.slots[i].argument, before[i].argument);
    const std::string said = admin.received();
    EXPECT_NE(said.find("*** Error adding extra to event table, the table is full\n"), std::string::npos) << said;
    EXPECT_NE(said.find("*** Error adding 0x"), std::string::npos) << said;
    // The oper flag alone is not enough to receive the report.
    EXPECT_EQ(oper.received(), "");
}

TEST_F(Events, EventMayRemoveItselfAndItsSlotStaysFree) {
    add_event("once", removes_itself, 3, 5);
    advance(5);
    run_events();
    // An event that was still scheduled would be due again now, so one recorded run proves it is
    // gone. run_events() must not mark the slot active again after the callback returns.
    advance(5);
    run_events();
    EXPECT_EQ(runs, std::vector<std::uintptr_t>{3});
    EXPECT_EQ(state().events.slots[0].active, EVENT_NO);
}

TEST_F(Events, CorruptSlotIsReportedAndSkipped) {
    PeerConnection admin(KIND_CHAT, FLAG_ADMIN);
    add_event("tick", record_run, 1, 1);
    // Neither EVENT_YES nor EVENT_NO. The event is otherwise overdue, so this value alone keeps it
    // from running.
    state().events.slots[0].active = 7;
    advance(2);
    run_events();
    EXPECT_TRUE(runs.empty());
    EXPECT_NE(admin.received().find("*** Event table corruption: active is not YES or NO (func:0x"),
              std::string::npos);
}

TEST_F(Events, ListingRightAfterStartAndAfterARun) {
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    add_event("check_clones", record_run, 0, 60);
    // No event has run yet, so the listing has no line for the last one.
    list_events(*chat.conn);
    EXPECT_EQ(chat.received(),
              "*** Operation            Next Execution\n"
              "*** check_clones         60  seconds\n"
              "*** Finished\n");
    advance(60);
    run_events();
    // 15 of the 60 seconds until the next run have passed, which leaves the 45 listed.
    advance(15);
    list_events(*chat.conn);
    EXPECT_EQ(chat.received(),
              "*** Last event to run: check_clones\n"
              "*** Operation            Next Execution\n"
              "*** check_clones         45  seconds\n"
              "*** Finished\n");
}
