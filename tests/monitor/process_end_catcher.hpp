// Lets a test or fuzz target run through the monitor's ways of ending the
// process: inside `ended_status` the ending throws `process_ended`, which
// it catches.
#pragma once

#include <optional>

#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"

namespace monitor_test {

/// Thrown in place of the process ending.
struct process_ended {
    int status;
    exit_mode mode;
};

inline void throw_process_ended(int status, exit_mode mode) { throw process_ended{status, mode}; }

/// Runs `body` with the ending replaced; the status the monitor ended
/// with, none when it did not end. The previous ending is restored.
template <class F>
std::optional<int> ended_status(F&& body) {
    auto& ender = state().process_ender;
    const process_end_hook previous = ender;
    ender = throw_process_ended;
    std::optional<int> status;
    try {
        body();
    } catch (const process_ended& e) {
        status = e.status;
    }
    ender = previous;
    return status;
}

}  // namespace monitor_test
