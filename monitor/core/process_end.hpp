// The one way the monitor ends its own process. Every fatal path (a failed
// reconnect, a poll failure, being banned, a bad configuration at start-up,
// exhausted memory) comes here, so that a test or fuzz target can put its
// own ending in `monitor_state::process_ender` and keep running.
#pragma once

/// How the process goes.
enum class exit_mode {
    orderly,    // exit handlers and stream flushing run
    immediate,  // nothing more runs (nothing may allocate any more)
};

/// Ends the process with `status`, through the installed ender when there
/// is one. Does not return: an ender that returns is followed by the end.
[[noreturn]] void end_process(int status, exit_mode mode = exit_mode::orderly);
