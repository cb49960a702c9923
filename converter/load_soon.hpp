// Asking the processor to start loading memory that a lookup will need, so
// that work done meanwhile hides the cache miss.
#pragma once

/// Starts loading the cache line holding p (no effect on what the program
/// computes). A prefetch alone has no effect the compiler must keep: g++
/// takes a function that does nothing else for pure and deletes every call
/// of it, so the empty volatile statement keeps the function, and the load.
inline void load_soon(const void* p) {
    __builtin_prefetch(p);
    asm volatile("" : : "r"(p));
}
