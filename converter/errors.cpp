#include "converter/errors.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void out_of_memory() {
    static const char message[] = "Out of memory\n";
    // No allocation and no stdio here: there may be no memory left.
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    std::_Exit(1);
}

}  // namespace

void install_out_of_memory_handler() { std::set_new_handler(out_of_memory); }

void warning(const std::string& message) { std::fputs(message.c_str(), stderr); }
