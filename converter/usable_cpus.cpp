/*
 * Prefers the affinity mask's count when it is nonzero and below the machine's, or when the
 * machine's is unknown (0).
 */
#include "converter/usable_cpus.hpp"

#include <sched.h>

#include <thread>

unsigned usable_cpus() {
    unsigned machine = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        auto allowed = static_cast<unsigned>(CPU_COUNT(&set));
        if (allowed > 0 && (machine == 0 || allowed < machine)) return allowed;
    }
    return machine;
}
