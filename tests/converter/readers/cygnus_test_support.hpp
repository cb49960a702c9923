// In-process helpers for the Cygnus reader tests: feed a file's text to one
// of the readers and collect what it prints on standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "converter/errors.hpp"
#include "converter/readers/cygnus.hpp"
#include "converter/store.hpp"

namespace cygnus_test {

/// The fixed "now" of these tests.
inline constexpr Time NOW = 1200000000;

/// What one reader call left behind.
struct Outcome {
    std::string err;    // everything printed on standard error
    std::string fatal;  // the FatalError message, empty if none was thrown
};

/// Sets CARRYOVER_NOW to NOW for its lifetime and then puts back what was
/// there, so that no other test of the binary inherits the fixed clock.
class FixedClock {
  public:
    FixedClock() {
        if (const char* old = std::getenv("CARRYOVER_NOW")) previous_ = old;
        ::setenv("CARRYOVER_NOW", std::to_string(NOW).c_str(), 1);
    }
    ~FixedClock() {
        if (previous_) {
            ::setenv("CARRYOVER_NOW", previous_->c_str(), 1);
        } else {
            ::unsetenv("CARRYOVER_NOW");
        }
    }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

  private:
    std::optional<std::string> previous_;
};

/// Runs fn with the clock fixed at NOW and standard error sent to a
/// temporary file; returns the text.
inline Outcome capture(const std::function<void()>& fn) {
    FixedClock clock;
    Outcome out;
    std::fflush(stderr);
    std::FILE* sink = std::tmpfile();
    int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(sink), STDERR_FILENO);
    try {
        fn();
    } catch (const FatalError& e) {
        out.fatal = e.what();
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(sink);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) out.err.append(buf, n);
    std::fclose(sink);
    return out;
}

/// A temporary stream holding text, positioned at its start.
inline std::FILE* stream_of(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

/// Settings as a load without options makes them.
inline CygnusSettings default_settings() {
    return cygnus_parse_options({"carryover"});
}

/// Clears the store for one case.
inline void fresh_store() {
    store_reset();
}

/// Runs one reader on a stream holding text.
inline Outcome read_text(const std::string& text, const std::function<void(std::FILE*)>& reader) {
    return capture([&] {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(stream_of(text), std::fclose);
        reader(f.get());
    });
}

inline Outcome read_nickserv(const std::string& text,
                             const CygnusSettings& settings = default_settings()) {
    return read_text(text, [&](std::FILE* f) { cygnus_read_nickserv(f, "ns.db", settings); });
}

inline Outcome read_chanserv(const std::string& text) {
    return read_text(text, [](std::FILE* f) { cygnus_read_chanserv(f, "cs.db"); });
}

inline Outcome read_rootserv(const std::string& text) {
    return read_text(text, [](std::FILE* f) { cygnus_read_rootserv(f, "rs.db"); });
}

/// An "NI" line with everything valid; fields can be overridden by callers
/// that build their own lines.
inline std::string ni_line(const std::string& nick, const std::string& flags = "0",
                           const std::string& memomax = "10", const std::string& tz = "0",
                           const std::string& authcode = "0") {
    return "NI " + nick + " pw 1000 2000 0 0 " + flags + " " + memomax + " " + tz + " " + authcode +
           " " + nick + "@host.example Real\n";
}

}  // namespace cygnus_test
