// Ending the process, replaceable for tests and fuzz targets.
#include "monitor/core/process_end.hpp"

#include <unistd.h>

#include <cstdlib>

#include "monitor/core/state.hpp"

void end_process(int status, exit_mode mode) {
    if (const auto ender = state().process_ender) ender(status, mode);
    if (mode == exit_mode::immediate) ::_exit(status);
    std::exit(status);
}
