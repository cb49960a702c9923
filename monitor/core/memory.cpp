// Exhausted memory ends the monitor; the opers hear of it first.
#include "monitor/core/memory.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "monitor/core/process_end.hpp"
#include "monitor/core/state.hpp"

void out_of_memory() {
    // Nothing here may allocate: the message is a constant and the list is
    // only walked.
    static constexpr char message[] = "Ran out of memory while attempting to allocate\n";
    for (const auto& conn : state().connections.live) {
        if (conn->kind == KIND_CHAT && (conn->flags & ALL_OPERS) && conn->fd)
            [[maybe_unused]] ssize_t n = ::send(conn->fd.get(), message, sizeof message - 1, MSG_NOSIGNAL);
    }
    end_process(255, exit_mode::immediate);
}

void* xmalloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) out_of_memory();
    return p;
}

void xfree(void* pointer) { std::free(pointer); }

void install_new_handler() { std::set_new_handler([] { out_of_memory(); }); }
