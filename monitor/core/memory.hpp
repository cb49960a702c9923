// Allocation for the monitor: exhausted memory is reported to the opers (as
// far as that is possible without allocating) and ends the process with 255.
#pragma once

#include <cstddef>

/// Uninitialised memory of `size` bytes; never returns null.
void* xmalloc(std::size_t size);

/// Releases memory from `xmalloc`; null is ignored.
void xfree(void* pointer);

/// Makes failing `new` behave like failing `xmalloc`.
void install_new_handler();

/// What an exhausted allocation does: tells the opers and exits with 255.
[[noreturn]] void out_of_memory();
