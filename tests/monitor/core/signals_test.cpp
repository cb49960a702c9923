/*
 * Checks that signal handlers do no more than record, and that running out of memory ends the
 * process with status 255. A raised signal has no visible effect until process_signals runs, which
 * then tells the opers, reloads the userlist or toggles the trace. The cases that end the process
 * run in a child of the test program, so the fixture's sockets can still be read afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "monitor/core/memory.hpp"
#include "monitor/core/signals.hpp"
#include "tests/monitor/monitor_fixture.hpp"
#include "tests/support/sanitizer.hpp"

using monitor_test::MonitorTest;
using monitor_test::PeerConnection;

TEST_F(MonitorTest, HandlersOnlyRecordAndTheLoopActs) {
    install_signal_handlers();
    PeerConnection server(KIND_SERVER);
    state().link.server = server.conn;
    PeerConnection chat(KIND_CHAT, FLAG_OPER);
    // The userlist must be on disk before process_signals runs, since the reload reads it there
    // and not when the signal arrives.
    dir_.write("etc/userlist.cf", "O:joe@host:joe:hash:M\n");
    state().config.userlist_path = "etc/userlist.cf";

    raise(SIGHUP);
    EXPECT_EQ(chat.received(), "") << "nothing happens inside the handler";
    EXPECT_TRUE(state().users.opers.empty());
    process_signals();
    EXPECT_EQ(chat.received(), "*** Caught SIGHUP ***\n");
    EXPECT_EQ(server.received(), "STATS Y\nSTATS O\n");
    EXPECT_EQ(state().users.opers.size(), 1u);
    process_signals();
    EXPECT_EQ(chat.received(), "") << "acted on once";

    // Two deliveries before the loop looks: two toggles, trace closed again.
    raise(SIGUSR1);
    // raise returns after the handler has run, so both deliveries are recorded. A plain yes-or-no
    // mark would merge them into one toggle and leave the trace open.
    raise(SIGUSR1);
    process_signals();
    EXPECT_FALSE(state().debug);
    EXPECT_EQ(file("logs/noctua.log"), "Debug turned on.\nDebug turned off.\n");

    // Ignored: the test process would end here otherwise.
    raise(SIGPIPE);
    raise(SIGTRAP);
}

TEST_F(MonitorTest, OutOfMemoryTellsTheOpersAndExitsWith255) {
    PeerConnection oper(KIND_CHAT, FLAG_OPER);
    PeerConnection stranger(KIND_CHAT, 0);
    // The exit happens in a child process that inherits the socket pairs, so the parent can read
    // below what the child sent before it ended.
    EXPECT_EXIT(out_of_memory(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(oper.received(), "Ran out of memory while attempting to allocate\n");
    EXPECT_EQ(stranger.received(), "");
}

#ifndef UNDER_ASAN
TEST_F(MonitorTest, FailingAllocationsEndTheProcess) {
    // Half of the largest size_t is more than the system can provide, so the allocation fails on
    // any machine. In the second case the volatile size and the write to p[0] keep the compiler
    // from dropping the allocation.
    EXPECT_EXIT(xmalloc(static_cast<std::size_t>(-1) / 2), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            install_new_handler();
            volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;
            char* p = new char[huge];
            p[0] = 1;
        },
        ::testing::ExitedWithCode(255), "");
}
#endif

TEST(Memory, AllocatesAndIgnoresNullOnRelease) {
    void* p = xmalloc(16);
    ASSERT_NE(p, nullptr);
    static_cast<char*>(p)[15] = 'x';
    xfree(p);
    xfree(nullptr);
    // malloc(0) may return null by the C standard; xmalloc must not, or a caller would take an
    // empty request for a failure.
    void* zero = xmalloc(0);
    EXPECT_NE(zero, nullptr);
    xfree(zero);
}
