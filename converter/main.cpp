#include <cstdio>
#include <cstdlib>

#include "converter/driver.hpp"

int main(int argc, char** argv) {
    int status = carryover_main(argc, argv);
    // The records live until the process ends: freeing a large store one
    // record at a time would only add seconds to every conversion.
    std::fflush(nullptr);
    std::_Exit(status);
}
