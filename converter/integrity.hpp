// The repair pass between loading and writing: removes or clears whatever
// still refers to nothing, reporting each repair with a "BUG:" line.
#pragma once

#include <cstdio>

void check_integrity(std::FILE* diag = stderr);
