// The repair pass between loading and writing: removes or clears whatever
// still refers to nothing, reporting each repair with a "BUG:" line.
#pragma once

#include <cstdio>

#include "converter/parallel_walk.hpp"

/// The checks of each walk run on `workers`' threads; the repairs and their
/// messages follow in list order on the caller's, the same for any number
/// of threads.
void check_integrity(std::FILE* diag = stderr, WalkWorkers workers = {});
