// Log files, the debug trace and the small date and duration formatters.
#include "monitor/core/log.hpp"

#include <cstdio>

#include "monitor/core/state.hpp"

namespace {

/// Local broken-down time of `when`.
std::tm local(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return tm;
}

/// Appends `text` to `path`; silently nothing when it cannot be opened.
void append_to(const std::string& path, std::string_view text) {
    unique_file f(std::fopen(path.c_str(), "a"));
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f.get());
}

/// The dated main log's name for now; records it in "logs/last_log_name"
/// when E: asks for that.
std::string open_main_log_name() {
    auto& s = state();
    // The previous name is read for the trace alone, and has to be read before the write below
    // truncates the file.
    if (trace_enabled()) {
        unique_file last(std::fopen(LAST_LOG_NAME, "r"));
        char line[512] = "";
        if (last && std::fgets(line, sizeof line, last.get())) {
            std::string_view v(line);
            if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
            debug_trace("last_filename = [{}]\n", v);
        }
    }
    // The clock is read afresh, so the first entry after midnight already goes to the new day's
    // file.
    const std::string name = main_log_name(refresh_now());
    if (!s.config.last_log_flag.empty()) {
        unique_file last(std::fopen(LAST_LOG_NAME, "w"));
        if (last) std::fputs(name.c_str(), last.get());
    }
    return name;
}

}  // namespace

std::string main_log_name(std::time_t when) {
    const std::tm tm = local(when);
    // tm_mon counts from 0 and tm_year from 1900, so month 2, day 5, year 99 gives a name ending
    // in "_03_05_1999".
    return fmt::format("{}_{:02d}_{:02d}_{:04d}", MAIN_LOG_BASE, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_year + 1900);
}

void log_text(int level, std::string_view text) {
    std::string path;
    switch (level) {
    case LOG_MAIN: path = open_main_log_name(); break;
    case LOG_WARNING: path = WARNING_LOG; break;
    case LOG_ERROR: path = ERROR_LOG; break;
    default: return;
    }
    // While the stored clock is still 0 it is read here, so that the entry is not stamped with the
    // epoch.
    const std::tm tm = local(state().now ? state().now : refresh_now());
    append_to(path, fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}\n{}\n", tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, text));
}

void log_kill(std::string_view type, std::string_view target, int duration,
              std::string_view oper_name, std::string_view reason) {
    std::string line;
    if (duration != 0 && state().server.hybrid)
        line = fmt::format("{} {} {} {} by {} for {}\n", date_stamp(), type, duration, target,
                           oper_name, reason);
    else
        line = fmt::format("{} {} {} by {} for {}\n", date_stamp(), type, target, oper_name, reason);
    append_to(KILL_LOG, line);
}

std::string date_stamp() {
    const std::tm tm = local(state().now);
    return fmt::format("{:04d}{:02d}{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string time_stamp(std::time_t when) {
    const std::tm tm = local(when ? when : state().now);
    return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string format_uptime(long seconds) {
    struct unit {
        long size;
        char letter;
    };
    // The largest unit must come first, since each step passes only its remainder on. A year
    // counts as 365 days, and there is no unit for months.
    static constexpr unit units[] = {
        {31536000, 'y'}, {604800, 'w'}, {86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
    std::string out;
    for (const auto& u : units) {
        // For 90061, one day leaves 3661, one hour leaves 61 and one minute leaves 1, so the
        // result is "1d 1h 1m 1s " with its trailing space.
        const long part = seconds / u.size;
        seconds %= u.size;
        if (part != 0) out += fmt::format("{}{} ", part, u.letter);
    }
    return out;
}

bool trace_enabled() { return state().debug && state().trace; }

void trace_text(std::string_view text) {
    if (!trace_enabled()) return;
    std::FILE* f = state().trace.get();
    std::fwrite(text.data(), 1, text.size(), f);
    // Flushed after each entry, so that what was traced is not left in the buffer if the process
    // dies.
    std::fflush(f);
}

bool open_debug_trace() {
    unique_file f(std::fopen(DEBUG_TRACE, "we"));  // not inherited by a restart
    if (!f) return false;
    state().trace = std::move(f);
    return true;
}

void close_debug_trace() { state().trace.reset(); }

void toggle_debug() {
    auto& s = state();
    // Debug on without an open trace counts as off here, so the toggle then opens the trace
    // instead of turning debug off.
    if (!s.debug || !s.trace) {
        if (!open_debug_trace()) {
            fmt::print(stderr, "Cannot create {}\n", DEBUG_TRACE);
            return;
        }
        // Must come before the message, since trace_text writes nothing while debug is false.
        s.debug = true;
        trace_text("Debug turned on.\n");
        return;
    }
    // Written while the trace is still open and debug still set; after either of the next two
    // steps it would be lost.
    trace_text("Debug turned off.\n");
    close_debug_trace();
    s.debug = false;
}
