// The converter's idea of "now", for the records that are stamped with the
// time of the conversion. Tests fix it with CARRYOVER_NOW=<seconds> to get
// reproducible documents; without it, the system clock is used.
#pragma once

#include "converter/records.hpp"

Time now();
