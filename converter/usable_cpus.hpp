// How many CPUs this process may run on: the work that the converter shares
// out among threads (formatting, the integrity walks, making memory ready)
// is sized by it.
#pragma once

/// The CPUs of the process's affinity (a taskset or a container's limit can
/// leave fewer than the machine has), else the machine's count; 0 when
/// neither is known.
unsigned usable_cpus();
