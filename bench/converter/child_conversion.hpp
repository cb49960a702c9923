// One measured conversion in a child process, so that each run starts from
// an empty store and its peak memory is its own: the load, the integrity
// pass and the document written to /dev/null. The child sends its wall time
// back through a pipe; the peak resident memory comes from wait4.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "converter/integrity.hpp"
#include "converter/xml_writer.hpp"

struct ChildConversion {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

/// Runs `load()` and the rest of a conversion in a child process.
template <class Load>
ChildConversion convert_in_child(Load load) {
    ChildConversion out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        ::close(fds[0]);
        auto start = std::chrono::steady_clock::now();
        int status = 0;
        try {
            std::FILE* sink = std::fopen("/dev/null", "w");
            load();
            check_integrity(sink);
            std::string error;
            if (!write_document(sink, error)) status = 1;
            std::fclose(sink);
        } catch (const std::exception& e) {
            std::fputs(e.what(), stderr);
            status = 1;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (::write(fds[1], &seconds, sizeof seconds) != sizeof seconds) status = 1;
        ::_exit(status);
    }
    ::close(fds[1]);
    bool got = ::read(fds[0], &out.seconds, sizeof out.seconds) == sizeof out.seconds;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    out.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}
