#include "converter/clock.hpp"

#include <cstdlib>
#include <ctime>
#include <string>

Time now() {
    if (const char* fixed = std::getenv("CARRYOVER_NOW")) {
        try {
            return static_cast<Time>(std::stol(fixed));
        } catch (const std::exception&) {
            // An unusable setting falls back to the real clock.
        }
    }
    return static_cast<Time>(std::time(nullptr));
}
